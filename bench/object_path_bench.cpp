// Parsing and writing typical object paths with ObjectPath, against the
// platform's own path parser (IWbemPath from CLSID_WbemDefPath: SetText then
// GetText) on the Windows build, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "common/object_path.h"
#include "common/text_conversion.h"

#ifdef _WIN32
#include <wmiutils.h>
// mingw-w64's import libraries lack these two definitions.
extern "C" const CLSID CLSID_WbemDefPath = {
    0xCF4CC405, 0xE2C5, 0x4DDD, {0xB3, 0xCE, 0x5E, 0x75, 0x82, 0xD8, 0xC9, 0xFA}};
extern "C" const IID IID_IWbemPath = {
    0x3BC15AF2, 0x736C, 0x477E, {0x9E, 0x51, 0x23, 0x8A, 0xF8, 0x66, 0x7D, 0xCC}};
#endif

namespace {

const std::vector<std::string>& paths() {
  static const std::vector<std::string> texts = {
      "VELSYS_AlertOnLAN",
      R"(\\TESSEL01\root\cimv2:VELSYS_AOLEventConfiguration.EventID="12",Name="Fan")",
      R"(\\TESSEL01\root\cimv2:VELSYS_Lease.LeaseID="A\"7\\B")",
  };
  return texts;
}

void OursParseAndWrite(benchmark::State& state) {
  const std::string& text = paths()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    tessel::ObjectPath path(text);
    benchmark::DoNotOptimize(path.toText());
  }
}
BENCHMARK(OursParseAndWrite)->DenseRange(0, 2);

#ifdef _WIN32
void PlatformParseAndWrite(benchmark::State& state) {
  const WideString text = tessel::utf8ToWide(paths()[static_cast<size_t>(state.range(0))]);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWbemPath* parser = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemDefPath, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemPath,
                              reinterpret_cast<void**>(&parser)))) {
    state.SkipWithError("CLSID_WbemDefPath is not available");
    return;
  }
  wchar_t buffer[512];
  for (auto _ : state) {
    parser->SetText(WBEMPATH_CREATE_ACCEPT_ALL, text.c_str());
    ULONG length = 512;
    parser->GetText(WBEMPATH_GET_SERVER_TOO, &length, buffer);
    benchmark::DoNotOptimize(buffer);
  }
  parser->Release();
}
BENCHMARK(PlatformParseAndWrite)->DenseRange(0, 2);
#endif

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runWithRatios(
      argc, argv,
      {{"OursParseAndWrite/0", "PlatformParseAndWrite/0"},
       {"OursParseAndWrite/1", "PlatformParseAndWrite/1"},
       {"OursParseAndWrite/2", "PlatformParseAndWrite/2"}});
}
