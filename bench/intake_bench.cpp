// The event intake without its fixed pause: events per second from
// IndicateToConsumer through thread start, classification and the "log"
// channel into the event log, against the bare cost of starting and ending
// as many threads (the ratio shows what the intake adds to a thread start).
// It reports the peak number of intake threads at work and, on the host,
// the peak number of threads of the process.
//
// Before the benchmarks it runs a burst of --burst=N deliveries (10,000 by
// default) and checks that every entry was written (on the host; Wine keeps
// no event log), that no handle or thread is left behind and that the
// server lock is back at 0; it exits with status 1 otherwise.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "cim/object_manager.h"
#include "cim/value.h"
#include "common/ascii.h"
#include "common/server_lock.h"
#include "common/unique_resource.h"
#include "evtrelay/event_relay_provider.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/wine.h"

namespace {

using tessel::ComPtr;
using tessel::ServerLock;

// The threads of this process, where the platform tells; -1 elsewhere.
long processThreads() {
#ifdef _WIN32
  return -1;
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
#endif
}

DWORD openHandles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

// Samples the server lock and the thread count while a run is under way.
class PeakMonitor {
 public:
  explicit PeakMonitor(LONG baseLocks) : baseLocks_(baseLocks), sampler_([this] { sample(); }) {}
  ~PeakMonitor() { stop(); }

  void stop() {
    if (sampler_.joinable()) {
      running_ = false;
      sampler_.join();
    }
  }
  LONG peakIntakeThreads() const { return peakLocks_ - baseLocks_; }
  long peakProcessThreads() const { return peakThreads_; }

 private:
  void sample() {
    while (running_) {
      peakLocks_ = std::max(peakLocks_, ServerLock::count());
      peakThreads_ = std::max(peakThreads_, processThreads());
      std::this_thread::yield();
    }
  }

  const LONG baseLocks_;
  LONG peakLocks_ = 0;
  long peakThreads_ = -1;
  std::atomic<bool> running_{true};
  std::thread sampler_;
};

// The object manager with the suite's schema, one logical consumer named
// "log" and one fan event, and a provider initialised in its namespace.
class IntakeRig {
 public:
  IntakeRig() {
    const std::string dir = TESSEL_SCHEMA_DIR;
    if (auto error = manager_.compileMofFile(dir + "/suite.mof")) {
      std::fprintf(stderr, "schema: %s\n", error->text().c_str());
      std::exit(1);
    }
    services_ = manager_.services();
    consumer_ = spawn("VELSYS_TesselEventConsumer");
    put(consumer_.get(), "Name", tessel::cim::Value::fromString(WIDE("log")));
    event_ = spawn("VELSYS_FanEvent");
    put(event_.get(), "Severity", tessel::cim::Value::fromI2(2));
    put(event_.get(), "Description", tessel::cim::Value::fromString(WIDE("Fan 2 stopped.")));

    provider_ = new tessel::evtrelay::EventRelayProvider(/*pauseAfterThreadStart=*/0);
    provider_->AddRef();
    provider_->Initialize(nullptr, 0, nullptr, nullptr, services_.get(), nullptr, nullptr);
    provider_->QueryInterface(IID_IWbemUnboundObjectSink, sink_.putVoid());
  }
  ~IntakeRig() { release(); }

  // Delivers the fan event `count` times, one call per event.
  void deliver(int count) {
    IWbemClassObject* objects[] = {event_.get()};
    for (int i = 0; i < count; ++i) sink_->IndicateToConsumer(consumer_.get(), 1, objects);
  }

  // Releases the provider as WMI does at the end.
  void release() {
    sink_.reset();
    if (provider_ != nullptr) std::exchange(provider_, nullptr)->Release();
  }

 private:
  ComPtr<IWbemClassObject> spawn(const char* className) {
    ComPtr<IWbemClassObject> klass;
    const tessel::UniqueBstr name(SysAllocString(tessel::widen(className).c_str()));
    services_->GetObject(name.get(), 0, nullptr, klass.put(), nullptr);
    ComPtr<IWbemClassObject> instance;
    if (klass) klass->SpawnInstance(0, instance.put());
    return instance;
  }
  static void put(IWbemClassObject* object, const char* name, const tessel::cim::Value& value) {
    object->Put(tessel::widen(name).c_str(), 0, value.in(), 0);
  }

  tessel::cim::ObjectManager manager_;
  ComPtr<IWbemServices> services_;
  ComPtr<IWbemClassObject> consumer_;
  ComPtr<IWbemClassObject> event_;
  IWbemProviderInit* provider_ = nullptr;
  ComPtr<IWbemUnboundObjectSink> sink_;
};

// Waits until the server lock is back at `count`; false after a minute.
bool waitForLocks(LONG count) {
  for (int i = 0; i < 60000 && ServerLock::count() != count; ++i) Sleep(1);
  return ServerLock::count() == count;
}

// Waits until the process has `count` threads again (intake threads end
// just after their last unlock); false after ten seconds.
bool waitForThreads(long count) {
  for (int i = 0; i < 10000 && processThreads() != count; ++i) Sleep(1);
  return processThreads() == count;
}

int burst(int deliveries) {
  tessel::test::MachinePrefix prefix;
  const DWORD handlesBefore = openHandles();
  const long threadsBefore = processThreads();
  int failures = 0;
  double seconds = 0;
  LONG peakIntake = 0;
  long peakThreads = -1;
  {
    IntakeRig rig;
    const LONG base = ServerLock::count();
    PeakMonitor monitor(base);
    const auto start = std::chrono::steady_clock::now();
    rig.deliver(deliveries);
    if (!waitForLocks(base)) ++failures, std::printf("burst: intake threads still hold locks\n");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    monitor.stop();
    peakIntake = monitor.peakIntakeThreads();
    peakThreads = monitor.peakProcessThreads();
    rig.release();
  }
  // The last references may be let go by other threads just after the rig
  // is released (the object manager's delivery thread among them).
  if (!waitForLocks(0)) {
    ++failures;
    std::printf("burst: server lock at %ld, not 0\n", static_cast<long>(ServerLock::count()));
  }
  if (threadsBefore >= 0 && !waitForThreads(threadsBefore)) {
    ++failures;
    std::printf("burst: %ld threads left behind\n", processThreads() - threadsBefore);
  }
  if (openHandles() != handlesBefore) {
    ++failures;
    std::printf("burst: %ld handles left behind\n",
                static_cast<long>(openHandles()) - static_cast<long>(handlesBefore));
  }
  if (tessel::test::runningUnderWine()) {
    std::printf("burst: entries not counted (%s)\n", tessel::test::kWineKeepsNoEventLog);
  } else {
    const std::size_t written = tessel::test::applicationLog().size();
    if (written != static_cast<std::size_t>(deliveries)) {
      ++failures;
      std::printf("burst: %zu of %d entries written\n", written, deliveries);
    }
  }
  std::printf(
      "burst: %d deliveries in %.3f s (%.0f events/s), peak %ld intake threads, peak %ld "
      "process threads: %s\n",
      deliveries, seconds, deliveries / seconds, static_cast<long>(peakIntake), peakThreads,
      failures == 0 ? "every entry written, nothing left behind" : "FAILED");
  return failures == 0 ? 0 : 1;
}

constexpr int kBatch = 500;

// Events per second through the whole intake, until the last entry is
// written and the last thread has let go of its lock.
void IntakeToEventLog(benchmark::State& state) {
  tessel::test::MachinePrefix prefix;
  IntakeRig rig;
  const LONG base = ServerLock::count();
  LONG peakIntake = 0;
  long peakThreads = -1;
  for (auto _ : state) {
    PeakMonitor monitor(base);
    const auto start = std::chrono::steady_clock::now();
    rig.deliver(kBatch);
    waitForLocks(base);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    monitor.stop();
    peakIntake = std::max(peakIntake, monitor.peakIntakeThreads());
    peakThreads = std::max(peakThreads, monitor.peakProcessThreads());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["peak_intake_threads"] = static_cast<double>(peakIntake);
  state.counters["peak_process_threads"] = static_cast<double>(peakThreads);
}

// The peer: as many threads started, each ending at once, until all ended.
void ThreadStartOnly(benchmark::State& state) {
  static std::atomic<int> running{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      running.fetch_add(1);
      HANDLE thread = CreateThread(
          nullptr, 0,
          [](LPVOID) -> DWORD {
            running.fetch_sub(1);
            return 0;
          },
          nullptr, 0, nullptr);
      if (thread != nullptr) CloseHandle(thread);
    }
    while (running.load() != 0) Sleep(0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(IntakeToEventLog)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ThreadStartOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ServerLock mainThread;  // as a server does, before any provider exists
  int deliveries = 10000;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--burst=", 8) == 0) {
      deliveries = std::atoi(argv[i] + 8);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (burst(deliveries) != 0) return 1;
  return tessel::bench::runWithRatios(
      static_cast<int>(rest.size()), rest.data(),
      {{"IntakeToEventLog/manual_time", "ThreadStartOnly/manual_time"}});
}
