// Parsing and writing three shapes of object path with ObjectPath: a class
// alone; server, namespace, class and two keys; an escaped key value.  On
// the Windows build the platform's own path parser (IWbemPath from
// CLSID_WbemDefPath: SetText then GetText) runs beside it under Wine and the
// table ends with the ratios; the host build measures ours alone.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alternation_reporter.h"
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

enum Shape : std::size_t { kClass, kKeys, kEscaped };

const std::string& pathText(Shape shape) {
  static const std::string texts[] = {
      "VELSYS_AlertOnLAN",
      R"(\\TESSEL01\root\cimv2:VELSYS_AOLEventConfiguration.EventID="12",Name="Fan")",
      R"(\\TESSEL01\root\cimv2:VELSYS_Lease.LeaseID="A\"7\\B")",
  };
  return texts[shape];
}

void OursParseAndWrite(benchmark::State& state, Shape shape) {
  const std::string& text = pathText(shape);
  for (auto _ : state) {
    tessel::ObjectPath path(text);
    benchmark::DoNotOptimize(path.toText());
  }
}
BENCHMARK_CAPTURE(OursParseAndWrite, class, kClass);
BENCHMARK_CAPTURE(OursParseAndWrite, keys, kKeys);
BENCHMARK_CAPTURE(OursParseAndWrite, escaped, kEscaped);

#ifdef _WIN32
void PlatformParseAndWrite(benchmark::State& state, Shape shape) {
  const WideString text = tessel::utf8ToWide(pathText(shape));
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
BENCHMARK_CAPTURE(PlatformParseAndWrite, class, kClass);
BENCHMARK_CAPTURE(PlatformParseAndWrite, keys, kKeys);
BENCHMARK_CAPTURE(PlatformParseAndWrite, escaped, kEscaped);
#endif

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runInAlternation(
      argc, argv,
      {{"object path parse + write: class alone", "OursParseAndWrite/class",
        "PlatformParseAndWrite/class"},
       {"object path parse + write: server, namespace, class, two keys", "OursParseAndWrite/keys",
        "PlatformParseAndWrite/keys"},
       {"object path parse + write: escaped value", "OursParseAndWrite/escaped",
        "PlatformParseAndWrite/escaped"}});
}
