// The machine state's stores as they grow: PutInstance of one instance into
// repositories of 100, 10,000 and 100,000 instances on the SQLite store, and
// reading the newest record of event logs of 1,000 and 500,000 records (what
// `cimhost log --count 1` does).  Each costs the rows it touches, so the
// ratios against the smallest size stay near 1.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/scratch_directory.h"
#include "cim/object_manager.h"
#include "cim/sqlite_store.h"
#include "cim/value.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "platform/host/machine_state.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel;

// Times one update of an existing instance in a repository already holding `size` instances; the
// schema, the bulk load and the instance to update are all set up before timing starts.
void BM_PutInstance(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bench::ScratchDirectory scratch("tessel-bench");
  cim::ObjectManager manager;
  // A nonzero result from compileMof or openStore is taken as failure and skips the case.
  if (manager.compileMof("class Bench_Item { [key] string Id; uint32 Level; };", "bench.mof")) {
    state.SkipWithError("schema");
    return;
  }
  if (manager.openStore(
          std::make_shared<cim::SqliteStore>(scratch.path / "repository.db", false))) {
    state.SkipWithError("store");
    return;
  }
  std::string mof;
  for (std::size_t i = 0; i < size; ++i) {
    mof += "instance of Bench_Item { Id = \"item" + std::to_string(i) + "\"; Level = 1; };\n";
  }
  // The instances are compiled only after the store is opened, so the timed puts meet a store
  // already holding all `size` of them.
  if (manager.compileMof(mof, "instances.mof")) {
    state.SkipWithError("instances");
    return;
  }
  ComPtr<IWbemServices> services = manager.services();
  ComPtr<IWbemClassObject> klass;
  const UniqueBstr className(SysAllocString(WIDE("Bench_Item")));
  services->GetObject(className.get(), 0, nullptr, klass.put(), nullptr);
  ComPtr<IWbemClassObject> instance;
  klass->SpawnInstance(0, instance.put());
  // The key item0 names the first compiled instance, so WBEM_FLAG_UPDATE_ONLY finds it at every
  // size registered below.
  cim::Value id = cim::Value::fromString(WIDE("item0"));
  instance->Put(WIDE("Id"), 0, const_cast<VARIANT*>(&id.variant()), 0);
  LONG level = 0;
  for (auto _ : state) {
    // Level counts up from 1: the first put writes 1, the value compiled above, and later puts
    // write 2, 3 and on.
    cim::Value value = cim::Value::fromI4(++level);
    instance->Put(WIDE("Level"), 0, const_cast<VARIANT*>(&value.variant()), 0);
    if (FAILED(services->PutInstance(instance.get(), WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr))) {
      state.SkipWithError("PutInstance failed");
      break;
    }
  }
}
BENCHMARK(BM_PutInstance)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_NewestLogRecord(benchmark::State& state) {
  const auto size = static_cast<DWORD>(state.range(0));
  const bench::ScratchDirectory scratch("tessel-bench");
  host::setMachineStateDirectory(scratch.path);
  // Room for every record: the log keeps within MaxSize.
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // MaxSize is set to the largest DWORD, so writing 500,000 records cannot push older ones out of
  // the log.
  const DWORD maxSize = 0xFFFFFFFF;
  RegSetValueExA(key, "MaxSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&maxSize),
                 sizeof maxSize);
  RegCloseKey(key);
  HANDLE source = RegisterEventSourceA(nullptr, "Bench");
  for (DWORD i = 0; i < size; ++i) {
    const std::string text = "record " + std::to_string(i) + " of the benchmark's log";
    const char* strings[] = {text.c_str()};
    ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  }
  DeregisterEventSource(source);
  BYTE buffer[256];
  for (auto _ : state) {
    // The log is opened and closed in each iteration, so the time includes both as well as the
    // read.
    HANDLE log = OpenEventLogA(nullptr, "Application");
    DWORD read = 0;
    DWORD needed = 0;
    // A backwards sequential read on a freshly opened handle begins at the newest record; a record
    // larger than the 256-byte buffer makes the read fail and marks the case as skipped.
    if (!ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer,
                       sizeof buffer, &read, &needed)) {
      state.SkipWithError("ReadEventLogA failed");
    }
    CloseEventLog(log);
    benchmark::DoNotOptimize(read);
  }
  // The machine state directory is reset before the scratch directory is removed at scope end.
  host::setMachineStateDirectory({});
}
BENCHMARK(BM_NewestLogRecord)->Arg(1000)->Arg(500000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Each ratio sets a larger size against the smallest, so a value near 1 means the cost does not
  // grow with the store or the log.
  return tessel::bench::runWithRatios(argc, argv,
                                      {{"BM_PutInstance/10000", "BM_PutInstance/100"},
                                       {"BM_PutInstance/100000", "BM_PutInstance/100"},
                                       {"BM_NewestLogRecord/500000", "BM_NewestLogRecord/1000"}});
}
