// AgentAccess: one request's typed access to the agent's plain settings and
// control functions.  Made afresh for each request and dropped at its end;
// every reader calls the agent, nothing is cached.
//
// Readers answer 0, false or empty text when the agent is absent or a call
// fails.  Writers read the current value first and do nothing when the
// agent is absent, the read fails or the value is already there; values are
// clamped into the agent's range with unsigned comparisons.  Nothing here
// raises or reports an agent failure.
#pragma once

#include "aolprov/agent_contract.h"
#include "aolprov/agent_entries.h"
#include "common/com_ptr.h"

namespace tessel::aolprov {

class AgentAccess {
 public:
  // Tests the presence key and, when present, creates the agent for
  // IAgentConfig; holds nothing when either fails.
  AgentAccess() noexcept;
  // Uses `config` as the agent (may be null).
  explicit AgentAccess(ComPtr<IAgentConfig> config) noexcept : config_(std::move(config)) {}

  // The readiness test without the notification interface.
  bool isReady() const noexcept;

  bool agentEnabled() const noexcept;
  ULONG retryCount() const noexcept;
  ULONG retryInterval() const noexcept;
  ULONG eventPollInterval() const noexcept;
  ULONG eventPollMinimum() const noexcept;
  ULONG eventPollMaximum() const noexcept;
  bool eventAutoClear() const noexcept;
  bool heartbeatEnabled() const noexcept;
  ULONG heartbeatInterval() const noexcept;
  ULONG heartbeatMinimum() const noexcept;
  ULONG heartbeatMaximum() const noexcept;
  bool watchdogEnabled() const noexcept;
  ULONG watchdogTimeout() const noexcept;
  ULONG watchdogMinimum() const noexcept;
  ULONG watchdogMaximum() const noexcept;
  // "<address>:<port>", or empty text when the agent does not report it.
  WideString alertDestination() const;

  void writeAgentEnabled(bool enabled) const noexcept;
  void writeEventAutoClear(bool enabled) const noexcept;
  void writeHeartbeatEnabled(bool enabled) const noexcept;
  // Sends the extra value 1 with the new flag.
  void writeWatchdogEnabled(bool enabled) const noexcept;
  void writeRetryCount(ULONG count) const noexcept;
  void writeRetryInterval(ULONG interval) const noexcept;
  void writeEventPollInterval(ULONG interval) const noexcept;
  void writeHeartbeatInterval(ULONG interval) const noexcept;
  void writeWatchdogTimeout(ULONG timeout) const noexcept;
  // Writes the address and port that `text` names (see parseDestination)
  // unless the agent has them already (address in any letter case); a text
  // without a usable port writes nothing.
  void writeAlertDestination(const WideString& text) const;

  // Replaces `list` with the agent's control functions in agent order;
  // false when the agent is absent.
  bool readControlFunctions(ControlFunctionList& list) const;
  // Walks the agent's control functions and sets the flag of each one that
  // `changed` names by identifier and whose agent flag differs; the others
  // are left alone.
  void applyControlFunctionEnabled(const ControlFunctionList& changed) const;

 private:
  ComPtr<IAgentConfig> config_;
};

}  // namespace tessel::aolprov
