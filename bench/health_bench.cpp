// What a busy "health" consumer costs: one HealthRecorder update (fetch the
// record, change it, PutInstance) in a repository of 10 and of 1,000 health
// records, on the store the host keeps (SQLite) or in memory on Windows.
// Each update costs the rows it touches, so the ratio of the two sizes
// stays near 1.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/scratch_directory.h"
#include "cim/memory_store.h"
#include "cim/object_manager.h"
#include "cim/value.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "evtrelay/health_recorder.h"
#ifndef _WIN32
#include "cim/sqlite_store.h"
#endif

#ifndef TESSEL_SCHEMA_DIR
#error "TESSEL_SCHEMA_DIR names the folder of suite.mof"
#endif

namespace {

namespace fs = std::filesystem;
using namespace tessel;

void put(IWbemClassObject* object, const WCHAR* name, const cim::Value& value) {
  object->Put(name, 0, value.in(), 0);
}

void BM_HealthUpdate(benchmark::State& state) {
  const auto size = static_cast<int>(state.range(0));
  const bench::ScratchDirectory scratch("tessel-health-bench");
  cim::ObjectManager manager;
  if (manager.compileMofFile(fs::path(TESSEL_SCHEMA_DIR) / "suite.mof")) {
    state.SkipWithError("schema");
    return;
  }
#ifdef _WIN32
  const auto store = std::make_shared<cim::MemoryStore>();
#else
  const auto store = std::make_shared<cim::SqliteStore>(scratch.path / "repository.db", false);
#endif
  if (manager.openStore(store)) {
    state.SkipWithError("store");
    return;
  }
  std::string mof;
  for (int i = 0; i < size; ++i) {
    mof +=
        "instance of VELSYS_TesselComponentHealth { EventCategory = \"Fan\"; "
        "TargetObjectPath = \"Fan" +
        std::to_string(i) + "\"; CurrentState = 0; };\n";
  }
  if (manager.compileMof(mof, "records.mof")) {
    state.SkipWithError("records");
    return;
  }
  ComPtr<IWbemServices> services = manager.services();
  ComPtr<IWbemClassObject> klass;
  const UniqueBstr className(SysAllocString(WIDE("VELSYS_FanEvent")));
  services->GetObject(className.get(), 0, nullptr, klass.put(), nullptr);
  ComPtr<IWbemClassObject> event;
  klass->SpawnInstance(0, event.put());
  put(event.get(), WIDE("EventCategory"), cim::Value::fromString(WIDE("Fan")));
  put(event.get(), WIDE("TimeStamp"), cim::Value::fromString(WIDE("20030101000000.000000+060")));
  const evtrelay::EventDelivery delivery{services, nullptr, event};
  int next = 0;
  SHORT severity = 0;
  for (auto _ : state) {
    // Each update goes to another record, and changes its state.
    put(event.get(), WIDE("TargetObjectPath"),
        cim::Value::fromString(utf8ToWide("Fan" + std::to_string(next))));
    put(event.get(), WIDE("Severity"), cim::Value::fromI2(severity));
    next = (next + 1) % size;
    if (next == 0) severity = static_cast<SHORT>((severity + 1) % 3);
    evtrelay::HealthRecorder recorder;
    recorder.handle(delivery);
  }
  if (!manager.storeError().empty()) state.SkipWithError("a record was not saved");
}
BENCHMARK(BM_HealthUpdate)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runWithRatios(argc, argv, {{"BM_HealthUpdate/1000", "BM_HealthUpdate/10"}});
}
