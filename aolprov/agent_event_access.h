// AgentEventAccess: access to the agent's event configurations and to its
// notification interface.  One per event-configuration request, plus the
// provider's long-lived link that registers the provider as the agent's
// callback object.  Nothing here raises on an agent failure or reports one.
#pragma once

#include "aolprov/agent_contract.h"
#include "aolprov/agent_entries.h"
#include "common/com_ptr.h"

namespace tessel::aolprov {

class AgentEventAccess {
 public:
  // Tests the presence key and, when present, creates the agent twice: for
  // IAgentConfig and for IAgentNotify.  Holds nothing when the key is
  // missing; either interface may be missing when its creation fails.
  AgentEventAccess() noexcept;
  AgentEventAccess(ComPtr<IAgentConfig> config, ComPtr<IAgentNotify> notify) noexcept
      : config_(std::move(config)), notify_(std::move(notify)) {}

  // The readiness test that also asks the notification interface to Check.
  bool isReady() const noexcept;

  // Replaces `list` with the agent's event configurations in agent order
  // (names without surrounding spaces, activated from one GetEventState
  // location); false when the agent is absent.
  bool readEventConfigs(EventConfigList& list) const;
  // Walks the agent's events and sets the enabled flag of each one that
  // `changed` names by identifier and whose agent flag differs; the others
  // are left alone, so that a concurrent change to another event stands.
  void applyEventEnabled(const EventConfigList& changed) const;
  // Clears `entry` at the agent when it is activated and reads its
  // activated state again; nothing happens to an entry that is not
  // activated.
  void clearEvent(EventConfigEntry& entry) const noexcept;

  // Hands `callback` to the agent's RegisterSink; nothing without the
  // notification interface.
  void registerCallback(IUnknown* callback) const noexcept;

 private:
  ComPtr<IAgentConfig> config_;
  ComPtr<IAgentNotify> notify_;
};

}  // namespace tessel::aolprov
