/*
 * Reads and changes the agent's event configurations and passes the provider's callback to the
 * agent. Construction creates the agent once per interface, and only when the presence key exists.
 * Reading and enabling both go through the shared entry walk, and the activated flag is fetched
 * separately for each event. Every agent call presets its status to 35, and no result is checked
 * or reported.
 */
#include "aolprov/agent_event_access.h"

#include "aolprov/agent_entry_walk.h"
#include "aolprov/agent_presence.h"

namespace tessel::aolprov {

namespace {

// Whether the event is activated.  The agent reports two flags; one
// location takes both and is read as "activated".
bool readActivated(IAgentConfig* config, LONG identifier) noexcept {
  LONG state = 0;
  LONG status = kStatusPreset;
  // Both flags land in `state`, so whichever the agent writes last decides the answer; a failed
  // call leaves 0, which reads as not activated.
  config->GetEventState(identifier, &state, &state, &status);
  return state != 0;
}

}  // namespace

// The two interfaces are created independently, so one can be held without the other.
AgentEventAccess::AgentEventAccess() noexcept {
  if (!agentPresent()) return;
  config_ = createAgent<IAgentConfig>();
  notify_ = createAgent<IAgentNotify>();
}

// Unlike AgentAccess::isReady, this passes the notification interface, so a ready config status is
// followed by a Check call.
bool AgentEventAccess::isReady() const noexcept {
  return agentReady(config_.get(), notify_.get());
}

bool AgentEventAccess::readEventConfigs(EventConfigList& list) const {
  list.clear();
  if (!config_) return false;
  IAgentConfig* config = config_.get();
  // The lambda captures the raw config pointer so that each visited event can be asked for its
  // activated state in the middle of the walk.
  walkEntries(config, kEventList, [&list, config](LONG identifier, BSTR name, LONG enabled) {
    const bool activated = readActivated(config, identifier);
    list.push_back({trimSpaces(name), identifier, enabled != 0, activated});
  });
  return true;
}

void AgentEventAccess::applyEventEnabled(const EventConfigList& changed) const {
  if (!config_) return;
  IAgentConfig* config = config_.get();
  walkEntries(config, kEventList, [&changed, config](LONG identifier, BSTR, LONG enabled) {
    for (const EventConfigEntry& entry : changed) {
      // Nothing is sent for an entry whose flag already matches, and each matching entry in
      // `changed` leads to its own Set call.
      if (entry.identifier == identifier && (enabled != 0) != entry.enabled) {
        LONG status = kStatusPreset;
        config->SetEventEnabled(identifier, entry.enabled ? 1 : 0, &status);
      }
    }
  });
}

void AgentEventAccess::clearEvent(EventConfigEntry& entry) const noexcept {
  if (!entry.activated || !config_) return;
  LONG status = kStatusPreset;
  config_->ClearEvent(entry.identifier, &status);
  // The flag is read back from the agent rather than assumed cleared, so a clear that did not take
  // effect leaves `entry.activated` true.
  entry.activated = readActivated(config_.get(), entry.identifier);
}

void AgentEventAccess::registerCallback(IUnknown* callback) const noexcept {
  if (!notify_) return;
  LONG status = kStatusPreset;
  notify_->RegisterSink(callback, &status);
}

}  // namespace tessel::aolprov
