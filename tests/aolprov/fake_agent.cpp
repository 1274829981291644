#include "tests/aolprov/fake_agent.h"

#include <algorithm>

#include "common/unique_resource.h"

namespace tessel::aolprov::testing {

namespace {

// Builds the BSTR with an explicit length, so the whole converted string is kept. As an
// out-parameter it belongs to the caller, who must free it.
BSTR newBstr(const std::string& utf8) {
  const WideString wide = utf8ToWide(utf8);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Builds a journal line such as join("SetRetry", 3, 10), which gives "SetRetry 3 10". The fold
// passes each value to std::to_string, so only arithmetic values fit.
template <class... Values>
std::string join(const std::string& name, Values... values) {
  std::string text = name;
  ((text += " " + std::to_string(values)), ...);
  return text;
}

// One object answers both interfaces. The enumeration cursors are members of this object, not of
// the shared state, so each FakeAgent enumerates on its own.
class FakeAgent final : public ComObject<DestroyAtZero<>, IAgentConfig, IAgentNotify> {
 public:
  explicit FakeAgent(std::shared_ptr<AgentState> state) : state_(std::move(state)) {}

  // IDispatch of both interfaces: not offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID,
                                          DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetAgentState(LONG* status) noexcept override {
    return call("GetAgentState", status, [&](AgentScript& s) { *status = s.stateStatus; });
  }
  HRESULT STDMETHODCALLTYPE GetIdentityStrings(BSTR* a, BSTR* b, BSTR* c, BSTR* d, BSTR* e,
                                               LONG* status) noexcept override {
    // Identity slots are optional. An empty slot yields a null BSTR, not an empty one, and each
    // filled slot is a fresh allocation.
    return call("GetIdentityStrings", status, [&](AgentScript& s) {
      BSTR* out[] = {a, b, c, d, e};
      for (int i = 0; i < 5; ++i) {
        *out[i] = s.identity[static_cast<std::size_t>(i)]
                      ? newBstr(*s.identity[static_cast<std::size_t>(i)])
                      : nullptr;
      }
    });
  }
  HRESULT STDMETHODCALLTYPE GetFirstEvent(LONG* id, BSTR* name, LONG* enabled, LONG* extra,
                                          LONG* status) noexcept override {
    // Resets the cursor so the enumeration restarts. GetNextEvent continues from where the last
    // call on this same object stopped.
    eventCursor_ = 0;
    return nextEvent("GetFirstEvent", id, name, enabled, extra, status);
  }
  HRESULT STDMETHODCALLTYPE GetNextEvent(LONG* id, BSTR* name, LONG* enabled, LONG* extra,
                                         LONG* status) noexcept override {
    return nextEvent("GetNextEvent", id, name, enabled, extra, status);
  }
  HRESULT STDMETHODCALLTYPE GetEventState(LONG id, LONG* first, LONG* activated,
                                          LONG* status) noexcept override {
    // The journal line carries the id, but failures are looked up by the bare operation name, so a
    // scripted failure applies to every id.
    return call(join("GetEventState", id), "GetEventState", status, [&](AgentScript& s) {
      // An unknown id answers 0 for both values, with status 0 and S_OK.
      const FakeEvent* event = findEvent(s, id);
      *first = event != nullptr ? event->enabled : 0;
      *activated = event != nullptr ? event->activated : 0;  // written last
    });
  }
  HRESULT STDMETHODCALLTYPE SetEventEnabled(LONG id, LONG enabled, LONG* status) noexcept override {
    // An unknown id is still journaled and succeeds, but nothing changes.
    return call(join("SetEventEnabled", id, enabled), "SetEventEnabled", status,
                [&](AgentScript& s) {
                  if (FakeEvent* event = findEvent(s, id)) event->enabled = enabled;
                });
  }
  HRESULT STDMETHODCALLTYPE ClearEvent(LONG id, LONG* status) noexcept override {
    return call(join("ClearEvent", id), "ClearEvent", status, [&](AgentScript& s) {
      // An event marked staysActivated keeps its activated flag: ClearEvent is journaled and
      // succeeds, yet a later GetEventState still reports it activated, which the clear test reads
      // as BOOL:true.
      if (FakeEvent* event = findEvent(s, id); event != nullptr && !event->staysActivated) {
        event->activated = 0;
      }
    });
  }
  HRESULT STDMETHODCALLTYPE GetFirstControlFunction(LONG* id, BSTR* name, LONG* enabled,
                                                    LONG* extra, LONG* status) noexcept override {
    functionCursor_ = 0;
    return nextFunction("GetFirstControlFunction", id, name, enabled, extra, status);
  }
  HRESULT STDMETHODCALLTYPE GetNextControlFunction(LONG* id, BSTR* name, LONG* enabled, LONG* extra,
                                                   LONG* status) noexcept override {
    return nextFunction("GetNextControlFunction", id, name, enabled, extra, status);
  }
  HRESULT STDMETHODCALLTYPE RestoreDefaults(LONG* status) noexcept override {
    return call("RestoreDefaults", status, [](AgentScript&) {});
  }
  HRESULT STDMETHODCALLTYPE SetControlFunctionEnabled(LONG id, LONG enabled,
                                                      LONG* status) noexcept override {
    return call(join("SetControlFunctionEnabled", id, enabled), "SetControlFunctionEnabled", status,
                [&](AgentScript& s) {
                  // Updates every function that has this id, whereas findEvent stops at the first
                  // matching event.
                  for (FakeFunction& f : s.functions) {
                    if (f.identifier == id) f.enabled = enabled;
                  }
                });
  }
  HRESULT STDMETHODCALLTYPE GetHeartbeat(LONG* enabled, ULONG* interval, ULONG* minimum,
                                         ULONG* maximum, LONG* status) noexcept override {
    return call("GetHeartbeat", status, [&](AgentScript& s) {
      *enabled = s.heartbeatEnabled;
      *interval = s.heartbeatInterval;
      *minimum = s.heartbeatMinimum;
      *maximum = s.heartbeatMaximum;
    });
  }
  HRESULT STDMETHODCALLTYPE SetHeartbeat(LONG enabled, ULONG interval,
                                         LONG* status) noexcept override {
    return call(join("SetHeartbeat", enabled, interval), "SetHeartbeat", status,
                [&](AgentScript& s) {
                  s.heartbeatEnabled = enabled;
                  s.heartbeatInterval = interval;
                });
  }
  HRESULT STDMETHODCALLTYPE GetWatchdog(LONG* enabled, ULONG* timeout, ULONG* minimum,
                                        ULONG* maximum, ULONG* extra,
                                        LONG* status) noexcept override {
    return call("GetWatchdog", status, [&](AgentScript& s) {
      *enabled = s.watchdogEnabled;
      *timeout = s.watchdogTimeout;
      *minimum = s.watchdogMinimum;
      *maximum = s.watchdogMaximum;
      *extra = s.watchdogExtra;
    });
  }
  HRESULT STDMETHODCALLTYPE SetWatchdog(LONG enabled, ULONG timeout, ULONG extra,
                                        LONG* status) noexcept override {
    return call(join("SetWatchdog", enabled, timeout, extra), "SetWatchdog", status,
                [&](AgentScript& s) {
                  s.watchdogEnabled = enabled;
                  s.watchdogTimeout = timeout;
                  s.watchdogExtra = extra;
                });
  }
  HRESULT STDMETHODCALLTYPE GetRetry(ULONG* count, ULONG* minimumCount, ULONG* maximumCount,
                                     ULONG* interval, ULONG* minimumInterval,
                                     ULONG* maximumInterval, LONG* status) noexcept override {
    return call("GetRetry", status, [&](AgentScript& s) {
      *count = s.retryCount;
      *minimumCount = s.retryMinimum;
      *maximumCount = s.retryMaximum;
      *interval = s.retryInterval;
      *minimumInterval = s.retryIntervalMinimum;
      *maximumInterval = s.retryIntervalMaximum;
    });
  }
  HRESULT STDMETHODCALLTYPE SetRetry(ULONG count, ULONG interval, LONG* status) noexcept override {
    return call(join("SetRetry", count, interval), "SetRetry", status, [&](AgentScript& s) {
      s.retryCount = count;
      s.retryInterval = interval;
    });
  }
  HRESULT STDMETHODCALLTYPE GetEventPolling(ULONG* interval, ULONG* minimum, ULONG* maximum,
                                            LONG* autoClear, LONG* status) noexcept override {
    return call("GetEventPolling", status, [&](AgentScript& s) {
      *interval = s.pollInterval;
      *minimum = s.pollMinimum;
      *maximum = s.pollMaximum;
      *autoClear = s.autoClear;
    });
  }
  HRESULT STDMETHODCALLTYPE SetEventPolling(ULONG interval, LONG autoClear,
                                            LONG* status) noexcept override {
    return call(join("SetEventPolling", interval, autoClear), "SetEventPolling", status,
                [&](AgentScript& s) {
                  s.pollInterval = interval;
                  s.autoClear = autoClear;
                });
  }
  HRESULT STDMETHODCALLTYPE GetAlertDestination(BSTR* address, USHORT* port,
                                                LONG* status) noexcept override {
    return call("GetAlertDestination", status, [&](AgentScript& s) {
      *address = s.address ? newBstr(*s.address) : nullptr;
      *port = s.port;
    });
  }
  HRESULT STDMETHODCALLTYPE SetAlertDestination(BSTR address, USHORT port,
                                                LONG* status) noexcept override {
    // A null BSTR is journaled as "<null>", and that same text is stored as the address.
    const std::string text = address != nullptr ? wideToUtf8(WideString(address)) : "<null>";
    return call("SetAlertDestination " + text + " " + std::to_string(port), "SetAlertDestination",
                status, [&](AgentScript& s) {
                  s.address = text;
                  s.port = port;
                });
  }
  HRESULT STDMETHODCALLTYPE GetEnabled(LONG* enabled, LONG* status) noexcept override {
    return call("GetEnabled", status, [&](AgentScript& s) { *enabled = s.enabled; });
  }
  HRESULT STDMETHODCALLTYPE SetEnabled(LONG enabled, LONG* status) noexcept override {
    return call(join("SetEnabled", enabled), "SetEnabled", status,
                [&](AgentScript& s) { s.enabled = enabled; });
  }

  // Check changes nothing; only its journal line matters, which RegistrationSchedule counts as
  // "Check 0 0".
  HRESULT STDMETHODCALLTYPE Check(LONG first, LONG second, LONG* status) noexcept override {
    return call(join("Check", first, second), "Check", status, [](AgentScript&) {});
  }
  HRESULT STDMETHODCALLTYPE RegisterSink(IUnknown* sink, LONG* status) noexcept override {
    // registerCalls grows only when no failure is scripted, while the journal records every call,
    // including failed ones.
    return call("RegisterSink", "RegisterSink", status, [&](AgentScript&) {
      ++state_->registerCalls;
      // One held registration per callback object.
      ComPtr<IUnknown> identity;
      // Compares canonical IUnknown pointers, so one object registered through different
      // interfaces is held once. A null sink or a failed query leaves identity empty: nothing is
      // held, but the call still succeeds.
      if (sink != nullptr) sink->QueryInterface(IID_IUnknown, identity.putVoid());
      for (const ComPtr<IUnknown>& held : state_->callbacks) {
        if (held.get() == identity.get()) return;
      }
      if (identity) state_->callbacks.push_back(identity);
    });
  }

 private:
  // The destructor is private, so the object can only go away through Release.
  ~FakeAgent() override = default;

  // Records the call `journal`, then answers the failure scripted for
  // `operation`, or runs `effect` (status 0) under the state's lock.
  template <class Effect>
  HRESULT call(const std::string& journal, const std::string& operation, LONG* status,
               Effect&& effect) {
    // The lock covers the journal, the failure lookup and the effect, so calls from many threads
    // are serialised. Because the lock is already held, effects touch state_ fields directly
    // rather than through AgentState's locking methods.
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back(journal);
    // When a failure is scripted, its status and result are returned as they are; the effect is
    // skipped and no other out-parameter is written.
    const auto failure = state_->script.failures.find(operation);
    if (failure != state_->script.failures.end()) {
      *status = failure->second.status;
      return failure->second.result;
    }
    *status = 0;
    effect(state_->script);
    return S_OK;
  }
  template <class Effect>
  HRESULT call(const std::string& operation, LONG* status, Effect&& effect) {
    return call(operation, operation, status, std::forward<Effect>(effect));
  }

  // Returns the first event with this id. The pointer stays valid only while the lock is held and
  // s.events is not resized.
  static FakeEvent* findEvent(AgentScript& s, LONG id) {
    for (FakeEvent& event : s.events) {
      if (event.identifier == id) return &event;
    }
    return nullptr;
  }

  HRESULT nextEvent(const char* operation, LONG* id, BSTR* name, LONG* enabled, LONG*,
                    LONG* status) {
    return call(operation, status, [&](AgentScript& s) {
      // Past the end, the call answers status 1 with S_OK and leaves the other outputs unwritten.
      // With three events, GetFirstEvent gives the first, two GetNextEvent calls give the rest,
      // and the next call reports status 1.
      if (eventCursor_ >= s.events.size()) {
        *status = 1;  // past the last entry
        return;
      }
      const FakeEvent& event = s.events[eventCursor_++];
      *id = event.identifier;
      *name = newBstr(event.name);
      *enabled = event.enabled;
    });
  }

  HRESULT nextFunction(const char* operation, LONG* id, BSTR* name, LONG* enabled, LONG*,
                       LONG* status) {
    return call(operation, status, [&](AgentScript& s) {
      // Same end rule as events: status 1 with S_OK, outputs left unwritten.
      if (functionCursor_ >= s.functions.size()) {
        *status = 1;
        return;
      }
      const FakeFunction& function = s.functions[functionCursor_++];
      *id = function.identifier;
      *name = newBstr(function.name);
      *enabled = function.enabled;
    });
  }

  std::shared_ptr<AgentState> state_;
  std::size_t eventCursor_ = 0;
  std::size_t functionCursor_ = 0;
};

class FakeAgentFactory final : public ComObject<DestroyAtZero<>, IClassFactory> {
 public:
  explicit FakeAgentFactory(std::shared_ptr<AgentState> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) noexcept override {
    // Checks the out pointer first, sets it to null so it is null on every later failure, and
    // refuses aggregation.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    {
      std::lock_guard lock(state_->mutex);
      // Counts requests per interface before the object is built, so a request that then fails to
      // allocate is still counted.
      if (iid == IID_IAgentConfig) ++state_->configObjects;
      if (iid == IID_IAgentNotify) ++state_->notifyObjects;
    }
    // The nothrow new gives null on allocation failure, and that becomes E_OUTOFMEMORY.
    // QueryInterface decides whether the iid is supported.
    ComPtr<IAgentConfig> agent(new (std::nothrow) FakeAgent(state_));
    if (!agent) return E_OUTOFMEMORY;
    return agent->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

 private:
  ~FakeAgentFactory() override = default;
  std::shared_ptr<AgentState> state_;
};

}  // namespace

// Keeps only writes: every line starting with "Set", every "ClearEvent" line and "RegisterSink".
// Reads such as GetEventState and Check are dropped.
std::vector<std::string> AgentState::changes() {
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c.rfind("Set", 0) == 0 || c.rfind("ClearEvent", 0) == 0 || c == "RegisterSink") {
      out.push_back(c);
    }
  }
  return out;
}

int AgentState::registrations() {
  std::lock_guard lock(mutex);
  return registerCalls;
}

std::size_t AgentState::heldCallbacks() {
  std::lock_guard lock(mutex);
  return callbacks.size();
}

// Matches the exact name or the name followed by a space. So "GetEventState" counts "GetEventState
// 2", and "Check 0 0" counts only that exact line.
int AgentState::count(const std::string& name) {
  std::lock_guard lock(mutex);
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c == name || c.rfind(name + " ", 0) == 0;
  }));
}

void AgentState::clearCalls() {
  std::lock_guard lock(mutex);
  calls.clear();
}

// Copies the callbacks under the lock and calls them without it, so a callback that calls back
// into the agent, or a registration on another thread, cannot block or disturb the loop. A target
// without IAgentEvents yields E_NOINTERFACE. nullDetail passes a null BSTR instead of "tether".
std::vector<HRESULT> AgentState::notify(LONG code, bool nullDetail) {
  std::vector<ComPtr<IUnknown>> targets;
  {
    std::lock_guard lock(mutex);
    targets = callbacks;
  }
  std::vector<HRESULT> results;
  const UniqueBstr detail(nullDetail ? nullptr : SysAllocString(WIDE("tether")));
  for (const ComPtr<IUnknown>& target : targets) {
    const ComPtr<IAgentEvents> events = target.as<IAgentEvents>();
    results.push_back(events ? events->OnAgentEvent(code, detail.get()) : E_NOINTERFACE);
  }
  return results;
}

// dropped is declared before the lock, so it is destroyed after the lock is released. The last
// releases of the callbacks therefore run outside the mutex.
void AgentState::dropCallbacks() {
  std::vector<ComPtr<IUnknown>> dropped;
  std::lock_guard lock(mutex);
  dropped.swap(callbacks);
}

// The presence key and the class registration are set up independently, so tests can build an
// agent that has either one, both or neither. The destructor revokes only a nonzero cookie.
InstalledAgent::InstalledAgent(bool presenceKey, bool classRegistered)
    : state_(std::make_shared<AgentState>()), presenceKey_(presenceKey) {
  if (presenceKey) writePresenceKey();
  if (classRegistered) {
    ComPtr<IClassFactory> factory(new FakeAgentFactory(state_));
    EXPECT_EQ(CoRegisterClassObject(CLSID_AlertOnLanAgent, factory.get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
}

// Revokes the class first so no new FakeAgent can be created, then removes the key, and finally
// lets go of the callbacks held from RegisterSink.
InstalledAgent::~InstalledAgent() {
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
  if (presenceKey_) removePresenceKey();
  state_->dropCallbacks();
}

void InstalledAgent::writePresenceKey() {
  HKEY key = nullptr;
  // The key is created empty; its existence alone marks the agent as present. On failure the
  // ASSERT returns from this function early.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAgentPresenceKey, 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void InstalledAgent::removePresenceKey() {
  // The result is ignored, so removing a key that is absent does no harm.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAgentPresenceKey);
}

}  // namespace tessel::aolprov::testing
