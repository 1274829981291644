// Our UTF-8 conversions on 64K units of text, mixed (ASCII, Latin, CJK and
// surrogate pairs) and ASCII only (class names, paths, descriptions: the
// common case).  On the Windows build the platform's own conversions
// (WideCharToMultiByte / MultiByteToWideChar with CP_UTF8, size first, then
// the conversion) run beside them under Wine and the table ends with the
// ratios; the host build, whose platform layer is our own, measures ours
// alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/alternation_reporter.h"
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

void OursWideToUtf8(benchmark::State& state, Text kind) {
  const WideString& in = wideInput(kind);
  for (auto _ : state) benchmark::DoNotOptimize(tessel::wideToUtf8(in));
  countBytes(state, kind);
}

void OursUtf8ToWide(benchmark::State& state, Text kind) {
  const std::string& in = utf8Input(kind);
  for (auto _ : state) benchmark::DoNotOptimize(tessel::utf8ToWide(in));
  countBytes(state, kind);
}

BENCHMARK_CAPTURE(OursWideToUtf8, mixed, Text::kMixed);
BENCHMARK_CAPTURE(OursUtf8ToWide, mixed, Text::kMixed);
BENCHMARK_CAPTURE(OursWideToUtf8, ascii, Text::kAscii);
BENCHMARK_CAPTURE(OursUtf8ToWide, ascii, Text::kAscii);

#ifdef _WIN32
void PlatformWideToUtf8(benchmark::State& state, Text kind) {
  const WideString& in = wideInput(kind);
  for (auto _ : state) {
    const int n = static_cast<int>(in.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, in.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, in.data(), n, out.data(), size, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
  }
  countBytes(state, kind);
}

void PlatformUtf8ToWide(benchmark::State& state, Text kind) {
  const std::string& in = utf8Input(kind);
  for (auto _ : state) {
    const int n = static_cast<int>(in.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, in.data(), n, nullptr, 0);
    WideString out(static_cast<size_t>(size), WCHAR{0});
    MultiByteToWideChar(CP_UTF8, 0, in.data(), n, out.data(), size);
    benchmark::DoNotOptimize(out);
  }
  countBytes(state, kind);
}

BENCHMARK_CAPTURE(PlatformWideToUtf8, mixed, Text::kMixed);
BENCHMARK_CAPTURE(PlatformUtf8ToWide, mixed, Text::kMixed);
BENCHMARK_CAPTURE(PlatformWideToUtf8, ascii, Text::kAscii);
BENCHMARK_CAPTURE(PlatformUtf8ToWide, ascii, Text::kAscii);
#endif

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runInAlternation(
      argc, argv,
      {{"wideToUtf8, 64K units of mixed text", "OursWideToUtf8/mixed", "PlatformWideToUtf8/mixed"},
       {"utf8ToWide, same text", "OursUtf8ToWide/mixed", "PlatformUtf8ToWide/mixed"},
       {"wideToUtf8, 64K units of ASCII", "OursWideToUtf8/ascii", "PlatformWideToUtf8/ascii"},
       {"utf8ToWide, same text", "OursUtf8ToWide/ascii", "PlatformUtf8ToWide/ascii"}});
}
