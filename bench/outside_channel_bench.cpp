// The outside channels' own cost, against a peer measured in the same run:
//   - console and Overseer: one handler's whole life for one event (load,
//     InitMap, the call, free) against a call into a module kept loaded;
//   - the same handlers from four threads at once, through their mutex;
//   - SMS: one event with its failing search by the bare name and its load
//     from the Windows directory, against one load of that path.
// The stand-ins write no journal here (journal=0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "cim/object_manager.h"
#include "cim/value.h"
#include "common/ascii.h"
#include "common/com_ptr.h"
#include "common/unique_resource.h"
#include "evtrelay/console_forwarder.h"
#include "evtrelay/overseer_forwarder.h"
#include "evtrelay/sms_forwarder.h"
#include "tests/support/machine_keys.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/standin_journals.h"
#include "tests/support/windows_files.h"

namespace {

using tessel::ComPtr;
using tessel::evtrelay::ConsoleForwarder;
using tessel::evtrelay::EventDelivery;
using tessel::evtrelay::OverseerForwarder;
using tessel::evtrelay::SmsForwarder;

// A machine with the stand-ins installed and one fan event.
class Rig {
 public:
  Rig() {
    keys_.setInstallDirectory(tessel::test::windowsFormOf(TESSEL_TEST_INSTALL_DIR));
    tessel::test::resetStandins();
    for (const char* module : {"lumenevent", "ovrevent", "smscstat"})
      tessel::test::configureStandin(module, "journal=0\n");
    smsFolder_ =
        tessel::test::fileSystemPathOf(tessel::test::windowsDirectory() + "\\ms\\sms\\core\\bin");
    std::filesystem::create_directories(smsFolder_);
    // Any copy left from an earlier run is removed first, because std::filesystem::copy_file with
    // default options fails when the target exists.
    std::error_code ignored;
    std::filesystem::remove(smsFolder_ / tessel::test::moduleFileName("smscstat"), ignored);
    std::filesystem::copy_file(
        std::filesystem::path(TESSEL_STANDIN_SMS_DIR) / tessel::test::moduleFileName("smscstat"),
        smsFolder_ / tessel::test::moduleFileName("smscstat"));
    // Every benchmark depends on the fan event class, so a schema that does not compile ends the
    // whole run.
    if (auto error = manager_.compileMofFile(std::string(TESSEL_SCHEMA_DIR) + "/suite.mof")) {
      std::fprintf(stderr, "%s\n", error->text().c_str());
      std::abort();
    }
    services_ = manager_.services();
    ComPtr<IWbemClassObject> klass;
    const tessel::UniqueBstr name(SysAllocString(tessel::widen("VELSYS_FanEvent").c_str()));
    services_->GetObject(name.get(), 0, nullptr, klass.put(), nullptr);
    klass->SpawnInstance(0, event_.put());
    // These values are the ones the kept-module peers pass by hand (class name, description,
    // identifier, severity 2, and the timestamp for Overseer), so each pair does the same work
    // apart from the handler's own cost.
    put(WIDE("Severity"), tessel::cim::Value::fromI2(2));
    put(WIDE("Description"), tessel::cim::Value::fromString(WIDE("Fan 2 failed")));
    put(WIDE("Identifier"), tessel::cim::Value::fromString(WIDE("X1")));
    put(WIDE("TimeStamp"), tessel::cim::Value::fromString(WIDE("20021231235900.000000+060")));
  }
  ~Rig() {
    std::error_code ignored;
    std::filesystem::remove(smsFolder_ / tessel::test::moduleFileName("smscstat"), ignored);
    tessel::test::resetStandins();
  }

  EventDelivery delivery() const { return EventDelivery{services_, nullptr, event_}; }

  static std::string ciModule(const char* name) {
    return tessel::test::windowsFormOf(std::filesystem::path(TESSEL_TEST_INSTALL_DIR) / "ci" /
                                       tessel::test::moduleFileName(name));
  }
  // This is the same file the constructor copied, so SmsDirectLoad loads exactly the module that
  // the SMS forwarder reaches after its search by bare name fails.
  std::string smsClient() const {
    return tessel::test::windowsDirectory() + "\\ms\\sms\\core\\bin\\smscstat.dll";
  }

 private:
  void put(const WCHAR* name, const tessel::cim::Value& value) {
    // Put takes a non-const VARIANT pointer, which is why the constness is cast away.
    event_->Put(name, 0, const_cast<VARIANT*>(&value.variant()), 0);
  }

  // Declared first, so it is built before the machine keys and destroyed after every other member.
  tessel::test::MachinePrefix prefix_;
  tessel::test::MachineKeys keys_;
  std::filesystem::path smsFolder_;
  tessel::cim::ObjectManager manager_;
  ComPtr<IWbemServices> services_;
  ComPtr<IWbemClassObject> event_;
};

// The rig of this run, made before the benchmarks and removed after them
// (with the registry values it wrote).
std::unique_ptr<Rig>& theRig() {
  // main fills this before the benchmarks and resets it after them, so rig() may be called only
  // while they run.
  static std::unique_ptr<Rig> shared;
  return shared;
}

Rig& rig() {
  return *theRig();
}

// A new forwarder is built on each iteration, so its whole life falls inside the timed loop.
void ConsoleHandle(benchmark::State& state) {
  const EventDelivery delivery = rig().delivery();
  for (auto _ : state) {
    ConsoleForwarder forwarder(true);
    benchmark::DoNotOptimize(forwarder.handle(delivery));
  }
  state.SetItemsProcessed(state.iterations());
}

void ConsoleKeptModule(benchmark::State& state) {
  // The module is loaded once, outside the loop, so only the ProcessEvent call is timed.
  const tessel::UniqueModule module(LoadLibraryA(Rig::ciModule("lumenevent").c_str()));
  const auto entry = reinterpret_cast<ConsoleForwarder::ProcessEventEntry>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "ProcessEvent")));
  // consoleLine builds the text from the same values that are in the rig's event.
  const std::string line =
      tessel::evtrelay::consoleLine(WIDE("VELSYS_FanEvent"), WIDE("Fan 2 failed"), WIDE("X1"), 2);
  for (auto _ : state) benchmark::DoNotOptimize(entry(line.c_str()));
  state.SetItemsProcessed(state.iterations());
}

void OverseerHandle(benchmark::State& state) {
  const EventDelivery delivery = rig().delivery();
  for (auto _ : state) {
    OverseerForwarder forwarder(true);
    benchmark::DoNotOptimize(forwarder.handle(delivery));
  }
  state.SetItemsProcessed(state.iterations());
}

void OverseerKeptModule(benchmark::State& state) {
  const tessel::UniqueModule module(LoadLibraryA(Rig::ciModule("ovrevent").c_str()));
  const auto entry = reinterpret_cast<OverseerForwarder::ProcessEventEntry>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "ProcessEvent")));
  // The text is the event's timestamp, a blank line, then its description.
  const WideString text = WIDE("20021231235900.000000+060\n\nFan 2 failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        entry(1, WIDE("VELSYS_FanEvent"), text.c_str(), WIDE("Fan"), WIDE("Unknown")));
  }
  state.SetItemsProcessed(state.iterations());
}

void SmsHandle(benchmark::State& state) {
  const EventDelivery delivery = rig().delivery();
  for (auto _ : state) {
    SmsForwarder forwarder;
    benchmark::DoNotOptimize(forwarder.handle(delivery));
  }
  state.SetItemsProcessed(state.iterations());
}

// Each iteration loads the module by its full path and releases it when the iteration's scope
// ends.
void SmsDirectLoad(benchmark::State& state) {
  const std::string path = rig().smsClient();
  for (auto _ : state) {
    const tessel::UniqueModule module(LoadLibraryA(path.c_str()));
    benchmark::DoNotOptimize(module.get());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ConsoleHandle);
BENCHMARK(ConsoleKeptModule);
// With four threads sharing one rig, real time is used, because the threads wait on the handlers'
// mutex and CPU time would hide that wait.
BENCHMARK(ConsoleHandle)->Threads(4)->UseRealTime();
BENCHMARK(OverseerHandle);
BENCHMARK(OverseerKeptModule);
BENCHMARK(OverseerHandle)->Threads(4)->UseRealTime();
BENCHMARK(SmsHandle);
BENCHMARK(SmsDirectLoad);

}  // namespace

int main(int argc, char** argv) {
  // Building the rig before the benchmarks keeps its setup out of every timing.
  theRig() = std::make_unique<Rig>();
  const int code = tessel::bench::runWithRatios(argc, argv,
                                                {{"ConsoleHandle", "ConsoleKeptModule"},
                                                 {"OverseerHandle", "OverseerKeptModule"},
                                                 {"SmsHandle", "SmsDirectLoad"}});
  // Resetting here runs the rig's cleanup before main returns, rather than during static
  // destruction.
  theRig().reset();
  return code;
}
