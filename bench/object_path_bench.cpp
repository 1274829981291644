// Parsing and writing three shapes of object path with ObjectPath: a class
// alone; server, namespace, class and two keys; an escaped key value.  On
// the Windows build the platform's own path parser (IWbemPath from
// CLSID_WbemDefPath: SetText then GetText) runs beside it under Wine and the
// table ends with the ratios, taken in alternation
// (bench/paired_alternation.h); the host build measures ours alone.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "bench/paired_alternation.h"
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

void oursParseAndWrite(Shape shape, std::size_t n) {
  const std::string& text = pathText(shape);
  for (std::size_t i = 0; i < n; ++i) {
    tessel::ObjectPath path(text);
    benchmark::DoNotOptimize(path.toText());
  }
}

void OursParseAndWrite(benchmark::State& state, Shape shape) {
  for (auto _ : state) oursParseAndWrite(shape, 1);
}
BENCHMARK_CAPTURE(OursParseAndWrite, class, kClass);
BENCHMARK_CAPTURE(OursParseAndWrite, keys, kKeys);
BENCHMARK_CAPTURE(OursParseAndWrite, escaped, kEscaped);

#ifdef _WIN32
// The platform's parser of one path shape, made once and used for every
// iteration.
class PlatformParser {
 public:
  explicit PlatformParser(Shape shape) : text_(tessel::utf8ToWide(pathText(shape))) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_WbemDefPath, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemPath,
                                reinterpret_cast<void**>(&parser_)))) {
      parser_ = nullptr;
    }
  }
  PlatformParser(const PlatformParser&) = delete;
  PlatformParser& operator=(const PlatformParser&) = delete;
  ~PlatformParser() {
    if (parser_ != nullptr) parser_->Release();
  }

  bool available() const { return parser_ != nullptr; }

  void run(std::size_t n) {
    wchar_t buffer[512];
    for (std::size_t i = 0; i < n; ++i) {
      parser_->SetText(WBEMPATH_CREATE_ACCEPT_ALL, text_.c_str());
      ULONG length = 512;
      parser_->GetText(WBEMPATH_GET_SERVER_TOO, &length, buffer);
      benchmark::DoNotOptimize(buffer);
    }
  }

 private:
  WideString text_;
  IWbemPath* parser_ = nullptr;
};

void PlatformParseAndWrite(benchmark::State& state, Shape shape) {
  PlatformParser parser(shape);
  if (!parser.available()) {
    state.SkipWithError("CLSID_WbemDefPath is not available");
    return;
  }
  for (auto _ : state) parser.run(1);
}
BENCHMARK_CAPTURE(PlatformParseAndWrite, class, kClass);
BENCHMARK_CAPTURE(PlatformParseAndWrite, keys, kKeys);
BENCHMARK_CAPTURE(PlatformParseAndWrite, escaped, kEscaped);
#endif

tessel::bench::SideBySide line(std::string label, Shape shape) {
  tessel::bench::SideBySide side{
      std::move(label), [shape](std::size_t n) { oursParseAndWrite(shape, n); }, {}};
#ifdef _WIN32
  auto parser = std::make_shared<PlatformParser>(shape);
  if (parser->available()) side.platform = [parser](std::size_t n) { parser->run(n); };
#endif
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runInAlternation(
      argc, argv,
      {line("object path parse + write: class alone", kClass),
       line("object path parse + write: server, namespace, class, two keys", kKeys),
       line("object path parse + write: escaped value", kEscaped)});
}
