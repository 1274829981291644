// Our UTF-8 conversions on 64K units of text, mixed (ASCII, Latin, CJK and
// surrogate pairs) and ASCII only (class names, paths, descriptions: the
// common case).  On the Windows build the platform's own conversions
// (WideCharToMultiByte / MultiByteToWideChar with CP_UTF8, size first, then
// the conversion) run beside them under Wine and the table ends with the
// ratios, taken in alternation (bench/paired_alternation.h); the host build,
// whose platform layer is our own, measures ours alone.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "bench/paired_alternation.h"
#include "common/text_conversion.h"

namespace {

enum class Text { kMixed, kAscii };

WideString makeText(Text kind) {
  const WideString piece =
      kind == Text::kMixed
          ? WideString(WIDE("Fan 2 speed low; Lüfter drehzahl niedrig; ")) +
                WideString{0x98A8, 0x6247, 0x8F6C, 0x901F, 0x4F4E, u' '} +
                WideString{0xD83D, 0xDE00, 0xD83C, 0xDF00, u'.', u' '}
          : WideString(WIDE(R"(\\TESSEL01\root\cimv2:VELSYS_FanEvent.Name="Fan 2 speed low" )"));
  WideString text;
  while (text.size() < 64 * 1024) text += piece;
  return text;
}

const WideString& wideInput(Text kind) {
  static const WideString mixed = makeText(Text::kMixed);
  static const WideString ascii = makeText(Text::kAscii);
  return kind == Text::kMixed ? mixed : ascii;
}

const std::string& utf8Input(Text kind) {
  static const std::string mixed = tessel::wideToUtf8(wideInput(Text::kMixed));
  static const std::string ascii = tessel::wideToUtf8(wideInput(Text::kAscii));
  return kind == Text::kMixed ? mixed : ascii;
}

void countBytes(benchmark::State& state, Text kind) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(utf8Input(kind).size()));
}

// The work of each side, `n` iterations of it: Google Benchmark and the
// paired alternation run the same code.
void oursWideToUtf8(Text kind, std::size_t n) {
  const WideString& in = wideInput(kind);
  for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(tessel::wideToUtf8(in));
}

void oursUtf8ToWide(Text kind, std::size_t n) {
  const std::string& in = utf8Input(kind);
  for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(tessel::utf8ToWide(in));
}

void OursWideToUtf8(benchmark::State& state, Text kind) {
  for (auto _ : state) oursWideToUtf8(kind, 1);
  countBytes(state, kind);
}

void OursUtf8ToWide(benchmark::State& state, Text kind) {
  for (auto _ : state) oursUtf8ToWide(kind, 1);
  countBytes(state, kind);
}

BENCHMARK_CAPTURE(OursWideToUtf8, mixed, Text::kMixed);
BENCHMARK_CAPTURE(OursUtf8ToWide, mixed, Text::kMixed);
BENCHMARK_CAPTURE(OursWideToUtf8, ascii, Text::kAscii);
BENCHMARK_CAPTURE(OursUtf8ToWide, ascii, Text::kAscii);

#ifdef _WIN32
void platformWideToUtf8(Text kind, std::size_t n) {
  const WideString& in = wideInput(kind);
  for (std::size_t i = 0; i < n; ++i) {
    const int length = static_cast<int>(in.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, in.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, in.data(), length, out.data(), size, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
  }
}

void platformUtf8ToWide(Text kind, std::size_t n) {
  const std::string& in = utf8Input(kind);
  for (std::size_t i = 0; i < n; ++i) {
    const int length = static_cast<int>(in.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, in.data(), length, nullptr, 0);
    WideString out(static_cast<size_t>(size), WCHAR{0});
    MultiByteToWideChar(CP_UTF8, 0, in.data(), length, out.data(), size);
    benchmark::DoNotOptimize(out);
  }
}

void PlatformWideToUtf8(benchmark::State& state, Text kind) {
  for (auto _ : state) platformWideToUtf8(kind, 1);
  countBytes(state, kind);
}

void PlatformUtf8ToWide(benchmark::State& state, Text kind) {
  for (auto _ : state) platformUtf8ToWide(kind, 1);
  countBytes(state, kind);
}

BENCHMARK_CAPTURE(PlatformWideToUtf8, mixed, Text::kMixed);
BENCHMARK_CAPTURE(PlatformUtf8ToWide, mixed, Text::kMixed);
BENCHMARK_CAPTURE(PlatformWideToUtf8, ascii, Text::kAscii);
BENCHMARK_CAPTURE(PlatformUtf8ToWide, ascii, Text::kAscii);
#endif

using Side = void (*)(Text, std::size_t);

// Our side and the platform's (none on the host) of one case.
tessel::bench::SideBySide line(std::string label, Side ours, Side platform, Text kind) {
  tessel::bench::SideBySide side{std::move(label), [=](std::size_t n) { ours(kind, n); }, {}};
  if (platform != nullptr) side.platform = [=](std::size_t n) { platform(kind, n); };
  return side;
}

#ifdef _WIN32
constexpr Side kPlatformWideToUtf8 = platformWideToUtf8;
constexpr Side kPlatformUtf8ToWide = platformUtf8ToWide;
#else
constexpr Side kPlatformWideToUtf8 = nullptr;
constexpr Side kPlatformUtf8ToWide = nullptr;
#endif

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runInAlternation(
      argc, argv,
      {line("wideToUtf8, 64K units of mixed text", oursWideToUtf8, kPlatformWideToUtf8,
            Text::kMixed),
       line("utf8ToWide, same text", oursUtf8ToWide, kPlatformUtf8ToWide, Text::kMixed),
       line("wideToUtf8, 64K units of ASCII", oursWideToUtf8, kPlatformWideToUtf8, Text::kAscii),
       line("utf8ToWide, same text", oursUtf8ToWide, kPlatformUtf8ToWide, Text::kAscii)});
}
