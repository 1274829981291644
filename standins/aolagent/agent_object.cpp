/*
 * Implements the agent's COM object. IAgentConfig and IAgentNotify calls go through `call`, which
 * applies a body to the shared AgentState inside changeAgentState and then, only on status 0 and a
 * successful result, runs a publish step that writes the out-parameters from copies the body made.
 * `call` journals one line per operation. It replaces the body with an injected failure when the
 * state holds one under that operation's name. The IAgentControl methods act directly on the
 * SinkRegistry singleton. A process-wide count of live objects backs liveAgentObjects.
 */
#include "standins/aolagent/agent_object.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "common/entry_guard.h"
#include "common/text_conversion.h"
#include "standins/aolagent/agent_store.h"
#include "standins/aolagent/sink_registry.h"

namespace tessel::aolagent {

namespace {

// Atomic, so that objects created and released on different threads keep the count exact.
std::atomic<long> liveObjects{0};

// Formats the HRESULT's bits as eight upper-case hex digits; E_POINTER gives "0x80004003", ten
// characters, which fit in the buffer.
std::string hex(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string inQuotes(const std::string& text) {
  return "\"" + text + "\"";
}

// A null BSTR becomes empty; SysStringLen gives the length, so embedded NULs are kept.
std::string utf8Of(BSTR text) {
  return text == nullptr ? std::string() : wideToUtf8(WideString(text, SysStringLen(text)));
}

// BSTRs made for outputs, freed again unless handed out.
class NewStrings {
 public:
  NewStrings() = default;
  NewStrings(const NewStrings&) = delete;
  NewStrings& operator=(const NewStrings&) = delete;
  // Frees every string still held, so if a later make throws, the strings made before it are
  // released and the caller gets none.
  ~NewStrings() {
    for (BSTR text : made_) SysFreeString(text);
  }

  // A failed allocation throws bad_alloc before anything is written to an output, so publish steps
  // change no output on that failure.
  BSTR make(const std::string& utf8) {
    const WideString wide = utf8ToWide(utf8);
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (text == nullptr) throw std::bad_alloc();
    made_.push_back(text);
    return text;
  }
  // Once the outputs hold the strings the caller owns them; emptying the list stops the destructor
  // from freeing them.
  void handOut() noexcept { made_.clear(); }

 private:
  std::vector<BSTR> made_;
};

// Only 0 and 1 are flags; the setters answer any other value with kStatusInvalidValue.
bool validFlag(LONG flag) noexcept {
  return flag == 0 || flag == 1;
}

// Folds over &&: true only when every pointer given is non-null.
template <class... Pointers>
bool allSet(Pointers*... pointers) noexcept {
  return ((pointers != nullptr) && ...);
}

}  // namespace

long liveAgentObjects() noexcept {
  return liveObjects.load();
}

AgentObject::AgentObject() noexcept {
  ++liveObjects;
}

AgentObject::~AgentObject() {
  --liveObjects;
}

// Runs one journaled operation: the body reads or changes the state and fills an Outcome; publish
// writes the outputs afterwards from the copies the body made. The lambda returned to
// changeAgentState says whether the state was changed: false for an injected failure, or whatever
// the body put in outcome.changed.
template <class Body, class Publish>
HRESULT AgentObject::call(const char* operation, LONG* status, Body&& body,
                          Publish&& publish) noexcept {
  return guarded(
      [&]() -> HRESULT {
        // A null status is answered before the state is touched, with its own journal line and no
        // status written.
        if (status == nullptr) {
          appendJournal(std::string(operation) + " -> E_POINTER");
          return E_POINTER;
        }
        HRESULT result = S_OK;
        std::optional<LONG> reported;
        changeAgentState([&](AgentState& state, std::vector<std::string>& journal) {
          std::string line = operation;
          const auto failure = state.failures.find(operation);
          // An injected failure skips the body. Its result becomes the return value, and its
          // optional status is the reported status. For example, a failure entry with status 5 and
          // S_OK journals "GetEnabled -> injected status=5 hr=0x00000000", sets *status to 5 and
          // skips publish.
          if (failure != state.failures.end()) {
            reported = failure->second.status;
            result = failure->second.result;
            line += " -> injected";
            if (reported) line += " status=" + std::to_string(*reported);
            journal.push_back(line + " hr=" + hex(result));
            return false;
          }
          Outcome outcome;
          body(state, outcome);
          reported = outcome.status;
          if (!outcome.text.empty()) line += ' ' + outcome.text;
          journal.push_back(line + " -> status=" + std::to_string(outcome.status));
          return outcome.changed;
        });
        // Outputs are written only for status 0 with a successful result; any other status or
        // injected HRESULT leaves them as the caller passed them.
        if (reported && *reported == 0 && SUCCEEDED(result)) publish();
        // An injected failure that has no status leaves *status unwritten.
        if (reported) *status = *reported;
        return result;
      },
      kComStatusMap);
}

// IDispatch ------------------------------------------------------------------

HRESULT AgentObject::GetTypeInfoCount(UINT* count) noexcept {
  // No type information is offered, so IDispatch callers get E_NOTIMPL from the other three
  // methods.
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT AgentObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT AgentObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept {
  return E_NOTIMPL;
}

HRESULT AgentObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                            UINT*) noexcept {
  return E_NOTIMPL;
}

// IAgentConfig ---------------------------------------------------------------

HRESULT AgentObject::GetAgentState(LONG* status) noexcept {
  return call(
      "GetAgentState", status,
      [](AgentState& state, Outcome& outcome) { outcome.status = state.stateStatus; }, [] {});
}

HRESULT AgentObject::GetIdentityStrings(BSTR* first, BSTR* second, BSTR* third, BSTR* fourth,
                                        BSTR* fifth, LONG* status) noexcept {
  // The five output pointers are collected so that publish can write them in one loop.
  BSTR* outputs[] = {first, second, third, fourth, fifth};
  // A null output returns E_POINTER before `call`, so no journal line is written and *status is
  // left as it was, unlike a null status.
  if (!allSet(first, second, third, fourth, fifth)) return E_POINTER;
  std::array<std::string, 5> identities;
  return call(
      "GetIdentityStrings", status,
      [&](AgentState& state, Outcome& outcome) {
        // A copy is taken while the state is held; publish reads only this copy.
        identities = state.identities;
        for (const std::string& identity : identities) {
          if (!outcome.text.empty()) outcome.text += ' ';
          outcome.text += inQuotes(identity);
        }
      },
      [&] {
        NewStrings strings;
        // All five strings are made before any output is written, so an allocation failure changes
        // no output.
        BSTR made[5];
        for (std::size_t i = 0; i < 5; ++i) made[i] = strings.make(identities[i]);
        for (std::size_t i = 0; i < 5; ++i) *outputs[i] = made[i];
        strings.handOut();
      });
}

// Shared by the four First and Next methods. Each object keeps one cursor per list, so First and
// Next on the same object walk one list together.
HRESULT AgentObject::enumerate(const char* operation, List list, bool first, LONG* identifier,
                               BSTR* name, LONG* enabled, LONG* extra, LONG* status) noexcept {
  if (!allSet(identifier, name, enabled, extra)) return E_POINTER;
  LONG foundIdentifier = 0;
  std::string foundName;
  bool foundEnabled = false;
  LONG foundExtra = 0;
  return call(
      operation, status,
      [&](AgentState& state, Outcome& outcome) {
        // Guards the object's two cursors when several calls on the same object run at once.
        std::lock_guard guard(cursorLock_);
        long& cursor = list == List::Events ? eventCursor_ : functionCursor_;
        const std::size_t size =
            list == List::Events ? state.events.size() : state.controlFunctions.size();
        // First restarts at 0; Next advances only a cursor that is not negative, so a negative
        // cursor keeps answering kStatusNoMoreEntries until First is called.
        if (first) {
          cursor = 0;
        } else if (cursor >= 0) {
          ++cursor;
        }
        // With two events: First takes index 0, Next takes 1, and the following Next moves to 2,
        // which is past the end and answers 18. Each further Next also answers 18, because the
        // cursor keeps moving past the end.
        if (cursor < 0 || static_cast<std::size_t>(cursor) >= size) {
          outcome.status = kStatusNoMoreEntries;
          return;
        }
        if (list == List::Events) {
          const AgentEvent& event = state.events[static_cast<std::size_t>(cursor)];
          foundIdentifier = event.id;
          foundName = event.name;
          foundEnabled = event.enabled;
          // Only events fill `extra`, from staysActivated; control functions return 0 there.
          foundExtra = event.staysActivated ? 1 : 0;
        } else {
          const ControlFunction& function =
              state.controlFunctions[static_cast<std::size_t>(cursor)];
          foundIdentifier = function.id;
          foundName = function.name;
          foundEnabled = function.enabled;
        }
        outcome.text = "id=" + std::to_string(foundIdentifier) + " name=" + inQuotes(foundName) +
                       " enabled=" + (foundEnabled ? "1" : "0");
      },
      [&] {
        NewStrings strings;
        // The name's BSTR is made before any output is written, so a failed allocation leaves all
        // four outputs unchanged.
        BSTR made = strings.make(foundName);
        *identifier = foundIdentifier;
        *name = made;
        *enabled = foundEnabled ? 1 : 0;
        *extra = foundExtra;
        strings.handOut();
      });
}

HRESULT AgentObject::GetFirstEvent(LONG* identifier, BSTR* name, LONG* enabled, LONG* extra,
                                   LONG* status) noexcept {
  return enumerate("GetFirstEvent", List::Events, true, identifier, name, enabled, extra, status);
}

HRESULT AgentObject::GetNextEvent(LONG* identifier, BSTR* name, LONG* enabled, LONG* extra,
                                  LONG* status) noexcept {
  return enumerate("GetNextEvent", List::Events, false, identifier, name, enabled, extra, status);
}

HRESULT AgentObject::GetFirstControlFunction(LONG* identifier, BSTR* name, LONG* enabled,
                                             LONG* extra, LONG* status) noexcept {
  return enumerate("GetFirstControlFunction", List::ControlFunctions, true, identifier, name,
                   enabled, extra, status);
}

HRESULT AgentObject::GetNextControlFunction(LONG* identifier, BSTR* name, LONG* enabled,
                                            LONG* extra, LONG* status) noexcept {
  return enumerate("GetNextControlFunction", List::ControlFunctions, false, identifier, name,
                   enabled, extra, status);
}

HRESULT AgentObject::GetEventState(LONG identifier, LONG* first, LONG* activated,
                                   LONG* status) noexcept {
  if (!allSet(first, activated)) return E_POINTER;
  bool enabled = false;
  bool isActivated = false;
  return call(
      "GetEventState", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text = "id=" + std::to_string(identifier);
        for (const AgentEvent& event : state.events) {
          // Only the first event with a matching id is read; when none matches, the status is
          // kStatusUnknownIdentifier and publish does not run.
          if (event.id != identifier) continue;
          enabled = event.enabled;
          isActivated = event.activated;
          outcome.text += std::string(" enabled=") + (enabled ? "1" : "0") +
                          " activated=" + (isActivated ? "1" : "0");
          return;
        }
        outcome.status = kStatusUnknownIdentifier;
      },
      [&] {
        // The activated flag is written last: a caller that passes one
        // location for both reads it.
        *first = enabled ? 1 : 0;
        *activated = isActivated ? 1 : 0;
      });
}

// Shared by the two Set…Enabled methods; `list` chooses which entries the id is looked up in.
HRESULT AgentObject::setFlag(const char* operation, LONG identifier, LONG enabled, LONG* status,
                             List list) noexcept {
  return call(
      operation, status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text = "id=" + std::to_string(identifier) + " enabled=" + std::to_string(enabled);
        // The flag is checked before the id, so an invalid flag answers 87 even for an unknown id.
        if (!validFlag(enabled)) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        // Status starts at kStatusUnknownIdentifier and becomes 0 only when a matching entry is
        // found. Only the first match is set, and the call counts as a change even when the value
        // was already the same.
        outcome.status = kStatusUnknownIdentifier;
        if (list == List::Events) {
          for (AgentEvent& event : state.events) {
            if (event.id != identifier) continue;
            event.enabled = enabled == 1;
            outcome.status = 0;
            outcome.changed = true;
            return;
          }
        } else {
          for (ControlFunction& function : state.controlFunctions) {
            if (function.id != identifier) continue;
            function.enabled = enabled == 1;
            outcome.status = 0;
            outcome.changed = true;
            return;
          }
        }
      },
      [] {});
}

HRESULT AgentObject::SetEventEnabled(LONG identifier, LONG enabled, LONG* status) noexcept {
  return setFlag("SetEventEnabled", identifier, enabled, status, List::Events);
}

HRESULT AgentObject::SetControlFunctionEnabled(LONG identifier, LONG enabled,
                                               LONG* status) noexcept {
  return setFlag("SetControlFunctionEnabled", identifier, enabled, status, List::ControlFunctions);
}

HRESULT AgentObject::ClearEvent(LONG identifier, LONG* status) noexcept {
  return call(
      "ClearEvent", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text = "id=" + std::to_string(identifier);
        for (AgentEvent& event : state.events) {
          if (event.id != identifier) continue;
          // Only an activated event that does not stay activated is cleared. A known event that is
          // not activated, or that stays activated, is left as it is and marks no change.
          if (event.activated && !event.staysActivated) {
            event.activated = false;
            outcome.changed = true;
          }
          return;
        }
        outcome.status = kStatusUnknownIdentifier;
      },
      [] {});
}

HRESULT AgentObject::RestoreDefaults(LONG* status) noexcept {
  return call(
      "RestoreDefaults", status,
      [](AgentState& state, Outcome& outcome) {
        // Settings and entries return to the factory's; identity, running
        // state and injected failures are not settings.
        AgentState restored = defaultAgentState();
        restored.stateStatus = state.stateStatus;
        restored.identities = state.identities;
        restored.failures = state.failures;
        // The whole state is replaced, so every entry and range comes from defaultAgentState,
        // apart from the three fields carried over above.
        state = std::move(restored);
        outcome.changed = true;
      },
      [] {});
}

HRESULT AgentObject::GetHeartbeat(LONG* enabled, ULONG* interval, ULONG* minimum, ULONG* maximum,
                                  LONG* status) noexcept {
  if (!allSet(enabled, interval, minimum, maximum)) return E_POINTER;
  bool on = false;
  RangedValue value;
  return call(
      "GetHeartbeat", status,
      [&](AgentState& state, Outcome& outcome) {
        on = state.heartbeatEnabled;
        // The whole RangedValue is copied, so the minimum and maximum reported are the ones the
        // value was checked against.
        value = state.heartbeatInterval;
        outcome.text = std::string("enabled=") + (on ? "1" : "0") +
                       " interval=" + std::to_string(value.value) +
                       " minimum=" + std::to_string(value.minimum) +
                       " maximum=" + std::to_string(value.maximum);
      },
      [&] {
        *enabled = on ? 1 : 0;
        *interval = value.value;
        *minimum = value.minimum;
        *maximum = value.maximum;
      });
}

HRESULT AgentObject::SetHeartbeat(LONG enabled, ULONG interval, LONG* status) noexcept {
  return call(
      "SetHeartbeat", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text =
            "enabled=" + std::to_string(enabled) + " interval=" + std::to_string(interval);
        // The interval is checked against the range the state holds at that moment; on any
        // rejection nothing changes, including the enabled flag.
        if (!validFlag(enabled) || !state.heartbeatInterval.accepts(interval)) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        state.heartbeatEnabled = enabled == 1;
        state.heartbeatInterval.value = interval;
        outcome.changed = true;
      },
      [] {});
}

HRESULT AgentObject::GetWatchdog(LONG* enabled, ULONG* timeout, ULONG* minimum, ULONG* maximum,
                                 ULONG* extra, LONG* status) noexcept {
  if (!allSet(enabled, timeout, minimum, maximum, extra)) return E_POINTER;
  bool on = false;
  RangedValue value;
  ULONG extraValue = 0;
  return call(
      "GetWatchdog", status,
      [&](AgentState& state, Outcome& outcome) {
        on = state.watchdogEnabled;
        value = state.watchdogTimeout;
        extraValue = state.watchdogExtra;
        outcome.text =
            std::string("enabled=") + (on ? "1" : "0") + " timeout=" + std::to_string(value.value) +
            " minimum=" + std::to_string(value.minimum) +
            " maximum=" + std::to_string(value.maximum) + " extra=" + std::to_string(extraValue);
      },
      [&] {
        *enabled = on ? 1 : 0;
        *timeout = value.value;
        *minimum = value.minimum;
        *maximum = value.maximum;
        *extra = extraValue;
      });
}

HRESULT AgentObject::SetWatchdog(LONG enabled, ULONG timeout, ULONG extra, LONG* status) noexcept {
  return call(
      "SetWatchdog", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text = "enabled=" + std::to_string(enabled) +
                       " timeout=" + std::to_string(timeout) + " extra=" + std::to_string(extra);
        if (!validFlag(enabled) || !state.watchdogTimeout.accepts(timeout)) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        state.watchdogEnabled = enabled == 1;
        state.watchdogTimeout.value = timeout;
        // The extra value is stored without any range check; only the flag and the timeout are
        // validated.
        state.watchdogExtra = extra;
        outcome.changed = true;
      },
      [] {});
}

HRESULT AgentObject::GetRetry(ULONG* count, ULONG* minimumCount, ULONG* maximumCount,
                              ULONG* interval, ULONG* minimumInterval, ULONG* maximumInterval,
                              LONG* status) noexcept {
  if (!allSet(count, minimumCount, maximumCount, interval, minimumInterval, maximumInterval)) {
    return E_POINTER;
  }
  RangedValue counts;
  RangedValue intervals;
  return call(
      "GetRetry", status,
      [&](AgentState& state, Outcome& outcome) {
        counts = state.retryCount;
        intervals = state.retryInterval;
        outcome.text = "count=" + std::to_string(counts.value) +
                       " minimum-count=" + std::to_string(counts.minimum) +
                       " maximum-count=" + std::to_string(counts.maximum) +
                       " interval=" + std::to_string(intervals.value) +
                       " minimum-interval=" + std::to_string(intervals.minimum) +
                       " maximum-interval=" + std::to_string(intervals.maximum);
      },
      [&] {
        *count = counts.value;
        *minimumCount = counts.minimum;
        *maximumCount = counts.maximum;
        *interval = intervals.value;
        *minimumInterval = intervals.minimum;
        *maximumInterval = intervals.maximum;
      });
}

HRESULT AgentObject::SetRetry(ULONG count, ULONG interval, LONG* status) noexcept {
  return call(
      "SetRetry", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text = "count=" + std::to_string(count) + " interval=" + std::to_string(interval);
        // The two values are accepted or rejected together: if either one is out of its range,
        // neither is stored.
        if (!state.retryCount.accepts(count) || !state.retryInterval.accepts(interval)) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        state.retryCount.value = count;
        state.retryInterval.value = interval;
        outcome.changed = true;
      },
      [] {});
}

HRESULT AgentObject::GetEventPolling(ULONG* interval, ULONG* minimum, ULONG* maximum,
                                     LONG* autoClear, LONG* status) noexcept {
  if (!allSet(interval, minimum, maximum, autoClear)) return E_POINTER;
  RangedValue value;
  bool clears = false;
  return call(
      "GetEventPolling", status,
      [&](AgentState& state, Outcome& outcome) {
        value = state.pollingInterval;
        clears = state.autoClear;
        outcome.text = "interval=" + std::to_string(value.value) +
                       " minimum=" + std::to_string(value.minimum) +
                       " maximum=" + std::to_string(value.maximum) +
                       " auto-clear=" + (clears ? "1" : "0");
      },
      [&] {
        *interval = value.value;
        *minimum = value.minimum;
        *maximum = value.maximum;
        *autoClear = clears ? 1 : 0;
      });
}

HRESULT AgentObject::SetEventPolling(ULONG interval, LONG autoClear, LONG* status) noexcept {
  return call(
      "SetEventPolling", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text =
            "interval=" + std::to_string(interval) + " auto-clear=" + std::to_string(autoClear);
        // The auto-clear flag must be 0 or 1, and the interval must be accepted by the polling
        // range; otherwise both settings stay as they were.
        if (!validFlag(autoClear) || !state.pollingInterval.accepts(interval)) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        state.pollingInterval.value = interval;
        state.autoClear = autoClear == 1;
        outcome.changed = true;
      },
      [] {});
}

HRESULT AgentObject::GetAlertDestination(BSTR* address, USHORT* port, LONG* status) noexcept {
  if (!allSet(address, port)) return E_POINTER;
  std::string text;
  std::uint16_t number = 0;
  return call(
      "GetAlertDestination", status,
      [&](AgentState& state, Outcome& outcome) {
        text = state.address;
        number = state.port;
        outcome.text = "address=" + inQuotes(text) + " port=" + std::to_string(number);
      },
      [&] {
        NewStrings strings;
        BSTR made = strings.make(text);
        *address = made;
        *port = number;
        strings.handOut();
      });
}

HRESULT AgentObject::SetAlertDestination(BSTR address, USHORT port, LONG* status) noexcept {
  return call(
      "SetAlertDestination", status,
      [&](AgentState& state, Outcome& outcome) {
        const std::string text = utf8Of(address);
        outcome.text = "address=" + (address == nullptr ? std::string("(null)") : inQuotes(text)) +
                       " port=" + std::to_string(port);
        // A null, empty, or CR/LF-containing address is rejected, so it cannot break the journal
        // line; any port value is accepted.
        if (address == nullptr || text.empty() || text.find_first_of("\r\n") != std::string::npos) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        state.address = text;
        state.port = port;
        outcome.changed = true;
      },
      [] {});
}

HRESULT AgentObject::GetEnabled(LONG* enabled, LONG* status) noexcept {
  // A null output returns E_POINTER without journaling, as the other getters do.
  if (enabled == nullptr) return E_POINTER;
  bool on = false;
  return call(
      "GetEnabled", status,
      [&](AgentState& state, Outcome& outcome) {
        on = state.enabled;
        outcome.text = std::string("enabled=") + (on ? "1" : "0");
      },
      [&] { *enabled = on ? 1 : 0; });
}

HRESULT AgentObject::SetEnabled(LONG enabled, LONG* status) noexcept {
  return call(
      "SetEnabled", status,
      [&](AgentState& state, Outcome& outcome) {
        outcome.text = "enabled=" + std::to_string(enabled);
        if (!validFlag(enabled)) {
          outcome.status = kStatusInvalidValue;
          return;
        }
        state.enabled = enabled == 1;
        outcome.changed = true;
      },
      [] {});
}

// IAgentNotify ---------------------------------------------------------------

HRESULT AgentObject::Check(LONG first, LONG second, LONG* status) noexcept {
  // Journals its two arguments and changes nothing.
  return call(
      "Check", status,
      [&](AgentState&, Outcome& outcome) {
        outcome.text = "first=" + std::to_string(first) + " second=" + std::to_string(second);
      },
      [] {});
}

HRESULT AgentObject::RegisterSink(IUnknown* sink, LONG* status) noexcept {
  HRESULT registered = S_OK;
  const HRESULT result = call(
      "RegisterSink", status,
      [&](AgentState&, Outcome& outcome) {
        outcome.text = sink == nullptr ? "sink=(null)" : "sink=object";
        // The status is the registry's answer, for example kStatusStopped after Stop; `registered`
        // receives the HRESULT of the attempt.
        outcome.status = SinkRegistry::instance().add(sink, registered);
        if (FAILED(registered)) outcome.text += " -> " + hex(registered);
      },
      [] {});
  // A failure of `call` itself comes first. Otherwise the registry's HRESULT is returned, so a
  // registration that failed can return a failure even though a status was written. An injected
  // failure skips add, so `registered` stays S_OK.
  return FAILED(result) ? result : registered;
}

// IAgentControl --------------------------------------------------------------

HRESULT AgentObject::Notify(LONG code, BSTR detail, LONG* delivered) noexcept {
  // Goes through guarded directly rather than through `call`: no journal line, and no injected
  // failure applies. A null `delivered` is allowed, and then the count is not written.
  return guarded(
      [&]() -> HRESULT {
        const LONG count = SinkRegistry::instance().notify(code, detail);
        if (delivered != nullptr) *delivered = count;
        return S_OK;
      },
      kComStatusMap);
}

HRESULT AgentObject::CountSinks(LONG* count) noexcept {
  if (count == nullptr) return E_POINTER;
  return guarded(
      [&]() -> HRESULT {
        *count = SinkRegistry::instance().count();
        return S_OK;
      },
      kComStatusMap);
}

HRESULT AgentObject::Stop() noexcept {
  return guarded(
      [&]() -> HRESULT {
        // The registry's stop is journaled under "control Stop", outside `call`, so injected
        // failures do not reach it.
        SinkRegistry::instance().stop();
        appendJournal("control Stop");
        return S_OK;
      },
      kComStatusMap);
}

HRESULT AgentObject::Resume() noexcept {
  return guarded(
      [&]() -> HRESULT {
        // After resume, RegisterSink goes back to the registry's add for its status.
        SinkRegistry::instance().resume();
        appendJournal("control Resume");
        return S_OK;
      },
      kComStatusMap);
}

}  // namespace tessel::aolagent
