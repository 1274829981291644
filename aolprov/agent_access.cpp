// The agent's Get operations each fill a small record (outputs preset 0,
// status preset 35); readers take one field of it, writers check its call
// result and status first.
#include "aolprov/agent_access.h"

#include "aolprov/agent_entry_walk.h"
#include "aolprov/agent_presence.h"
#include "aolprov/alert_destination.h"
#include "common/ascii.h"
#include "common/cim_text.h"
#include "common/errors.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_text.h"

namespace tessel::aolprov {

namespace {

// The presets make an absent agent fail: with a null config no Get runs, so result stays E_FAIL
// and succeeded() is false, while every output stays 0 for the readers.
struct Call {
  HRESULT result = E_FAIL;
  LONG status = kStatusPreset;
  // A call counts only when the HRESULT succeeds and the agent also replaced the preset status 35
  // with 0; a successful HRESULT with any other status is still a failure.
  bool succeeded() const noexcept { return SUCCEEDED(result) && status == 0; }
};

struct Enabled : Call {
  LONG enabled = 0;
};
struct Retry : Call {
  ULONG count = 0, minimumCount = 0, maximumCount = 0;
  ULONG interval = 0, minimumInterval = 0, maximumInterval = 0;
};
struct Polling : Call {
  ULONG interval = 0, minimum = 0, maximum = 0;
  LONG autoClear = 0;
};
struct Heartbeat : Call {
  LONG enabled = 0;
  ULONG interval = 0, minimum = 0, maximum = 0;
};
struct Watchdog : Call {
  LONG enabled = 0;
  ULONG timeout = 0, minimum = 0, maximum = 0, extra = 0;
};

// Each get helper fills its record from one agent call. Readers take one field of it, so reading
// two fields of the same record makes two calls to the agent.
Enabled getEnabled(IAgentConfig* config) noexcept {
  Enabled r;
  if (config != nullptr) r.result = config->GetEnabled(&r.enabled, &r.status);
  return r;
}
Retry getRetry(IAgentConfig* config) noexcept {
  Retry r;
  if (config != nullptr) {
    r.result = config->GetRetry(&r.count, &r.minimumCount, &r.maximumCount, &r.interval,
                                &r.minimumInterval, &r.maximumInterval, &r.status);
  }
  return r;
}
Polling getPolling(IAgentConfig* config) noexcept {
  Polling r;
  if (config != nullptr) {
    r.result =
        config->GetEventPolling(&r.interval, &r.minimum, &r.maximum, &r.autoClear, &r.status);
  }
  return r;
}
Heartbeat getHeartbeat(IAgentConfig* config) noexcept {
  Heartbeat r;
  if (config != nullptr) {
    r.result = config->GetHeartbeat(&r.enabled, &r.interval, &r.minimum, &r.maximum, &r.status);
  }
  return r;
}
Watchdog getWatchdog(IAgentConfig* config) noexcept {
  Watchdog r;
  if (config != nullptr) {
    r.result =
        config->GetWatchdog(&r.enabled, &r.timeout, &r.minimum, &r.maximum, &r.extra, &r.status);
  }
  return r;
}

// The agent's flag encoding: 1 on, 0 off.
LONG asFlag(bool on) noexcept {
  return on ? 1 : 0;
}

// The value a writer sends: below the minimum the minimum, at or above the
// maximum the maximum, else the value itself.
ULONG clamp(ULONG value, ULONG minimum, ULONG maximum) noexcept {
  // With minimum 5 and maximum 60, 3 becomes 5, 30 stays 30, and both 60 and 75 become 60.
  if (value < minimum) return minimum;
  if (value >= maximum) return maximum;
  return value;
}

}  // namespace

AgentAccess::AgentAccess() noexcept {
  // When the presence key is missing, no COM creation is tried and config_ stays empty, which
  // every member below treats as an absent agent.
  if (agentPresent()) config_ = createAgent<IAgentConfig>();
}

bool AgentAccess::isReady() const noexcept {
  // A null notify skips the Check call, so only the config state and identity strings decide
  // readiness.
  return agentReady(config_.get(), nullptr);
}

bool AgentAccess::agentEnabled() const noexcept {
  // Only 1 reads as enabled. A failed or skipped call leaves 0, and any value other than 1 also
  // reads false; the same rule holds for every bool reader below.
  return getEnabled(config_.get()).enabled == 1;
}
ULONG AgentAccess::retryCount() const noexcept {
  // Each numeric reader gets 0 when the agent is absent or the Get fails, because the record's
  // outputs start at 0 and the call result is not checked.
  return getRetry(config_.get()).count;
}
ULONG AgentAccess::retryInterval() const noexcept {
  return getRetry(config_.get()).interval;
}
ULONG AgentAccess::eventPollInterval() const noexcept {
  return getPolling(config_.get()).interval;
}
ULONG AgentAccess::eventPollMinimum() const noexcept {
  return getPolling(config_.get()).minimum;
}
ULONG AgentAccess::eventPollMaximum() const noexcept {
  return getPolling(config_.get()).maximum;
}
bool AgentAccess::eventAutoClear() const noexcept {
  return getPolling(config_.get()).autoClear == 1;
}
bool AgentAccess::heartbeatEnabled() const noexcept {
  return getHeartbeat(config_.get()).enabled == 1;
}
ULONG AgentAccess::heartbeatInterval() const noexcept {
  return getHeartbeat(config_.get()).interval;
}
ULONG AgentAccess::heartbeatMinimum() const noexcept {
  return getHeartbeat(config_.get()).minimum;
}
ULONG AgentAccess::heartbeatMaximum() const noexcept {
  return getHeartbeat(config_.get()).maximum;
}
bool AgentAccess::watchdogEnabled() const noexcept {
  return getWatchdog(config_.get()).enabled == 1;
}
ULONG AgentAccess::watchdogTimeout() const noexcept {
  return getWatchdog(config_.get()).timeout;
}
ULONG AgentAccess::watchdogMinimum() const noexcept {
  return getWatchdog(config_.get()).minimum;
}
ULONG AgentAccess::watchdogMaximum() const noexcept {
  return getWatchdog(config_.get()).maximum;
}

WideString AgentAccess::alertDestination() const {
  // Empty text comes back without a call when no agent is held.
  if (!config_) return {};
  UniqueBstr address;
  USHORT port = 0;
  LONG status = kStatusPreset;
  const HRESULT hr = config_->GetAlertDestination(address.put(), &port, &status);
  // Either failure gives empty text. The address BSTR is freed by UniqueBstr on every path.
  if (FAILED(hr) || status != 0) return {};
  return formatDestination(bstrToWide(address.get()), port);
}

void AgentAccess::writeAgentEnabled(bool enabled) const noexcept {
  const Enabled now = getEnabled(config_.get());
  // Every writer takes this shape: read the current record, stop when the read did not fully
  // succeed or the value is already there, otherwise send one Set. For a flag, any non-zero agent
  // value counts as on.
  if (!now.succeeded() || (now.enabled != 0) == enabled) return;
  LONG status = kStatusPreset;
  // The result and status of each Set are not used, so a refused write goes unnoticed by the
  // caller.
  config_->SetEnabled(asFlag(enabled), &status);
}

void AgentAccess::writeEventAutoClear(bool enabled) const noexcept {
  const Polling now = getPolling(config_.get());
  if (!now.succeeded() || (now.autoClear != 0) == enabled) return;
  LONG status = kStatusPreset;
  // SetEventPolling takes interval and auto-clear together, so the interval just read is sent back
  // unchanged.
  config_->SetEventPolling(now.interval, asFlag(enabled), &status);
}

void AgentAccess::writeHeartbeatEnabled(bool enabled) const noexcept {
  const Heartbeat now = getHeartbeat(config_.get());
  if (!now.succeeded() || (now.enabled != 0) == enabled) return;
  LONG status = kStatusPreset;
  // SetHeartbeat also needs the interval, which is taken from the fresh read.
  config_->SetHeartbeat(asFlag(enabled), now.interval, &status);
}

void AgentAccess::writeWatchdogEnabled(bool enabled) const noexcept {
  // The status is checked here as in every writer: after a failed read the
  // timeout would be 0, and the agent would be sent that.
  const Watchdog now = getWatchdog(config_.get());
  if (!now.succeeded() || (now.enabled != 0) == enabled) return;
  LONG status = kStatusPreset;
  // The third argument is the constant 1, not the `extra` value just read; writeWatchdogTimeout
  // sends back `now.extra` instead.
  config_->SetWatchdog(asFlag(enabled), now.timeout, 1, &status);
}

void AgentAccess::writeRetryCount(ULONG count) const noexcept {
  const Retry now = getRetry(config_.get());
  // The comparison uses the unclamped request. With count 60 and maximum 60, a request of 100
  // passes this test and 60 is sent again.
  if (!now.succeeded() || now.count == count) return;
  LONG status = kStatusPreset;
  // SetRetry takes count and interval together, so the interval just read goes back with the new
  // count.
  config_->SetRetry(clamp(count, now.minimumCount, now.maximumCount), now.interval, &status);
}

void AgentAccess::writeRetryInterval(ULONG interval) const noexcept {
  const Retry now = getRetry(config_.get());
  if (!now.succeeded() || now.interval == interval) return;
  LONG status = kStatusPreset;
  // The count just read goes back with the new interval, which is clamped to the interval range
  // rather than the count range.
  config_->SetRetry(now.count, clamp(interval, now.minimumInterval, now.maximumInterval), &status);
}

void AgentAccess::writeEventPollInterval(ULONG interval) const noexcept {
  const Polling now = getPolling(config_.get());
  if (!now.succeeded() || now.interval == interval) return;
  LONG status = kStatusPreset;
  // The auto-clear flag is normalised to 0 or 1 before it is sent back with the clamped interval.
  config_->SetEventPolling(clamp(interval, now.minimum, now.maximum), now.autoClear != 0 ? 1 : 0,
                           &status);
}

void AgentAccess::writeHeartbeatInterval(ULONG interval) const noexcept {
  const Heartbeat now = getHeartbeat(config_.get());
  if (!now.succeeded() || now.interval == interval) return;
  LONG status = kStatusPreset;
  // The heartbeat flag is normalised to 0 or 1 and sent back with the clamped interval.
  config_->SetHeartbeat(now.enabled != 0 ? 1 : 0, clamp(interval, now.minimum, now.maximum),
                        &status);
}

void AgentAccess::writeWatchdogTimeout(ULONG timeout) const noexcept {
  const Watchdog now = getWatchdog(config_.get());
  if (!now.succeeded() || now.timeout == timeout) return;
  LONG status = kStatusPreset;
  // The watchdog flag and `extra` are sent back as read, with only the timeout clamped.
  config_->SetWatchdog(now.enabled != 0 ? 1 : 0, clamp(timeout, now.minimum, now.maximum),
                       now.extra, &status);
}

void AgentAccess::writeAlertDestination(const WideString& text) const {
  if (!config_) return;
  const std::optional<AlertDestination> wanted = parseDestination(text);
  // Text that does not parse stops here, before any agent call.
  if (!wanted) return;
  UniqueBstr address;
  USHORT port = 0;
  LONG status = kStatusPreset;
  // Only the HRESULT of this read is tested, not its status output.
  if (FAILED(config_->GetAlertDestination(address.put(), &port, &status))) return;
  // Both addresses go through UTF-8 for the case-insensitive comparison, and a write is skipped
  // only when the port matches as well.
  if (compareIgnoreCase(wideToUtf8(wanted->address), wideToUtf8(bstrToWide(address.get()))) == 0 &&
      wanted->port == port) {
    return;
  }
  const UniqueBstr newAddress(
      SysAllocStringLen(wanted->address.data(), static_cast<UINT>(wanted->address.size())));
  // An allocation failure is raised as E_OUTOFMEMORY, which is why this writer is not noexcept.
  if (!newAddress) throwPlatformFailure(E_OUTOFMEMORY);
  LONG setStatus = kStatusPreset;
  // As with the other writers, the result and status of the Set are not used.
  config_->SetAlertDestination(newAddress.get(), wanted->port, &setStatus);
}

bool AgentAccess::readControlFunctions(ControlFunctionList& list) const {
  // The list is emptied first, so an absent agent or a failed First leaves it empty.
  list.clear();
  if (!config_) return false;
  // The walk's own result is not used, so a failed First still answers true with an empty list.
  walkEntries(config_.get(), kControlFunctionList,
              [&list](LONG identifier, BSTR name, LONG enabled) {
                // The name is copied out through trimSpaces during the visit, because the walk
                // frees the BSTR once the visit ends.
                list.push_back({trimSpaces(name), identifier, enabled != 0});
              });
  return true;
}

void AgentAccess::applyControlFunctionEnabled(const ControlFunctionList& changed) const {
  if (!config_) return;
  IAgentConfig* config = config_.get();
  walkEntries(config, kControlFunctionList,
              [&changed, config](LONG identifier, BSTR, LONG enabled) {
                for (const ControlFunctionEntry& entry : changed) {
                  // The agent's flag is compared as non-zero. Each matching entry in `changed`
                  // leads to its own Set, whose result is not used.
                  if (entry.identifier == identifier && (enabled != 0) != entry.enabled) {
                    LONG status = kStatusPreset;
                    config->SetControlFunctionEnabled(identifier, asFlag(entry.enabled), &status);
                  }
                }
              });
}

}  // namespace tessel::aolprov
