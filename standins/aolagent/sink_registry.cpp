/*
 * Holds one process-wide list of event sinks in a State that is never freed, guarded by its mutex.
 * add keeps one entry per COM object, compared by its IUnknown. stop empties the list and refuses
 * adds until resume. notify copies the list under the lock, then calls each sink from a new
 * thread.
 */
#include "standins/aolagent/sink_registry.h"

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/com_ptr.h"
#include "common/entry_guard.h"
#include "common/text_conversion.h"
#include "standins/aolagent/agent_control.h"
#include "standins/aolagent/agent_store.h"

namespace tessel::aolagent {

namespace {

struct Held {
  // By the COM identity rule, a query for IUnknown returns the same pointer for the same object.
  ComPtr<IUnknown> identity;  // compared to recognise the same object
  ComPtr<IAgentEvents> sink;
};

std::string hex(HRESULT value) {
  char text[16];
  // Example: S_OK gives "0x00000000"; ten characters and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

struct SinkRegistry::State {
  std::mutex lock;
  std::vector<Held> held;
  bool stopped = false;
};

SinkRegistry& SinkRegistry::instance() {
  // Never deleted, so no destructor runs at process end.
  static SinkRegistry* const registry = new SinkRegistry;
  return *registry;
}

SinkRegistry::State& SinkRegistry::state() {
  static State* const shared = new State;
  return *shared;
}

LONG SinkRegistry::add(IUnknown* sink, HRESULT& result) {
  result = S_OK;
  if (sink == nullptr) {
    result = E_POINTER;
    return 1;
  }
  ComPtr<IUnknown> identity;
  // The result is not checked here; a null identity is caught below instead.
  sink->QueryInterface(IID_IUnknown, identity.putVoid());
  ComPtr<IAgentEvents> events;
  result = sink->QueryInterface(interfaceId<IAgentEvents>(), events.putVoid());
  if (FAILED(result) || !events || !identity) {
    if (SUCCEEDED(result)) result = E_NOINTERFACE;
    return 1;
  }
  State& shared = state();
  std::lock_guard guard(shared.lock);
  if (shared.stopped) return kStatusStopped;
  for (const Held& entry : shared.held) {
    // A second registration of the same object keeps the first and still reports 0.
    if (entry.identity.get() == identity.get()) return 0;
  }
  shared.held.push_back({std::move(identity), std::move(events)});
  return 0;
}

LONG SinkRegistry::count() {
  State& shared = state();
  std::lock_guard guard(shared.lock);
  return static_cast<LONG>(shared.held.size());
}

bool SinkRegistry::holding() {
  return count() > 0;
}

void SinkRegistry::stop() {
  std::vector<Held> released;
  {
    State& shared = state();
    std::lock_guard guard(shared.lock);
    shared.stopped = true;
    // The entries move into `released`, which releases them when the function returns.
    released.swap(shared.held);
  }
  // The objects are released outside the lock: their Release may call back.
}

void SinkRegistry::resume() {
  State& shared = state();
  std::lock_guard guard(shared.lock);
  shared.stopped = false;
}

LONG SinkRegistry::notify(LONG code, BSTR detail) {
  std::vector<ComPtr<IAgentEvents>> targets;
  {
    State& shared = state();
    std::lock_guard guard(shared.lock);
    // Calls are made outside the lock, so a sink that calls add or stop does not wait on it.
    for (const Held& entry : shared.held) targets.push_back(entry.sink);
  }
  const std::string detailText =
      detail == nullptr ? std::string("(null)")
                        : "\"" + wideToUtf8(WideString(detail, SysStringLen(detail))) + "\"";
  // targets and detailText are captured by reference; the join below keeps them alive while the
  // thread runs.
  std::thread caller([&targets, code, detail, &detailText] {
    absorbed([&] {
      const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (const ComPtr<IAgentEvents>& target : targets) {
        const HRESULT result = target->OnAgentEvent(code, detail);
        // A journal failure is absorbed, so the remaining sinks are still called.
        absorbed([&] {
          appendJournal("callback OnAgentEvent code=" + std::to_string(code) +
                        " detail=" + detailText + " -> " + hex(result));
        });
      }
      // Uninitializes only when this thread's CoInitializeEx succeeded.
      if (SUCCEEDED(apartment)) CoUninitialize();
    });
  });
  caller.join();
  // Counts every sink called, including those whose call failed.
  return static_cast<LONG>(targets.size());
}

}  // namespace tessel::aolagent
