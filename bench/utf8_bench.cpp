// Throughput of our UTF-8 conversions against the platform's own
// (WideCharToMultiByte / MultiByteToWideChar with CP_UTF8) on the same mixed
// text: ASCII, Latin, CJK and surrogate pairs.  On the Windows build the peer
// is the real platform (Wine); on the host build it is our platform layer.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "common/text_conversion.h"

namespace {

WideString mixedText() {
  const WideString piece = WideString(WIDE("Fan 2 speed low; Lüfter drehzahl niedrig; ")) +
                           WideString{0x98A8, 0x6247, 0x8F6C, 0x901F, 0x4F4E, u' '} +
                           WideString{0xD83D, 0xDE00, 0xD83C, 0xDF00, u'.', u' '};
  WideString text;
  while (text.size() < 64 * 1024) text += piece;
  return text;
}

const WideString& wideInput() {
  static const WideString text = mixedText();
  return text;
}

const std::string& utf8Input() {
  static const std::string text = tessel::wideToUtf8(wideInput());
  return text;
}

void OursWideToUtf8(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tessel::wideToUtf8(wideInput()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Input().size()));
}

void PlatformWideToUtf8(benchmark::State& state) {
  const WideString& in = wideInput();
  for (auto _ : state) {
    const int n = static_cast<int>(in.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, in.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, in.data(), n, out.data(), size, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Input().size()));
}

void OursUtf8ToWide(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tessel::utf8ToWide(utf8Input()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Input().size()));
}

void PlatformUtf8ToWide(benchmark::State& state) {
  const std::string& in = utf8Input();
  for (auto _ : state) {
    const int n = static_cast<int>(in.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, in.data(), n, nullptr, 0);
    WideString out(static_cast<size_t>(size), WCHAR{0});
    MultiByteToWideChar(CP_UTF8, 0, in.data(), n, out.data(), size);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Input().size()));
}

BENCHMARK(OursWideToUtf8);
BENCHMARK(PlatformWideToUtf8);
BENCHMARK(OursUtf8ToWide);
BENCHMARK(PlatformUtf8ToWide);

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runWithRatios(argc, argv,
                                      {{"OursWideToUtf8", "PlatformWideToUtf8"},
                                       {"OursUtf8ToWide", "PlatformUtf8ToWide"}});
}
