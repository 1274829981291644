// The Alert on LAN agent stand-in's state: what the agent reports and
// accepts, in one plain record, and its text form in the state file.
//
// The text form has one "key=value" line per item; names and addresses are
// UTF-8 and come last on their line, so they keep their spaces:
//
//   state-status=0
//   identity1=8086 ... identity5=...
//   enabled=1
//   heartbeat=<enabled> <interval> <minimum> <maximum>
//   watchdog=<enabled> <timeout> <minimum> <maximum> <extra>
//   retry-count=<count> <minimum> <maximum>
//   retry-interval=<interval> <minimum> <maximum>
//   event-polling=<interval> <minimum> <maximum> <auto-clear>
//   destination=<port> <address>
//   event=<id> <enabled> <activated> <stays-activated> <name>
//   control=<id> <enabled> <name>
//   fail=<operation> [status=<decimal>] [hr=<hex>]
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::aolagent {

// A value with the range the agent reports for it.
struct RangedValue {
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;

  bool accepts(std::uint32_t candidate) const noexcept {
    return candidate >= minimum && candidate <= maximum;
  }
  bool operator==(const RangedValue&) const = default;
};

struct AgentEvent {
  std::int32_t id = 0;
  std::string name;  // UTF-8
  bool enabled = false;
  bool activated = false;
  // An activated event that ClearEvent cannot clear (its cause persists).
  bool staysActivated = false;
  bool operator==(const AgentEvent&) const = default;
};

struct ControlFunction {
  std::int32_t id = 0;
  std::string name;  // UTF-8
  bool enabled = false;
  bool operator==(const ControlFunction&) const = default;
};

// A failure injected into one operation: the call changes and reports
// nothing, writes `status` (when given) and returns `result`.
struct InjectedFailure {
  std::optional<std::int32_t> status;
  std::int32_t result = 0;  // an HRESULT
  bool operator==(const InjectedFailure&) const = default;
};

struct AgentState {
  // GetAgentState's status: 0 when the agent runs.
  std::int32_t stateStatus = 0;
  // The five identity strings (UTF-8); the provider reads the first and the
  // fourth as hexadecimal numbers.
  std::array<std::string, 5> identities;
  bool enabled = false;
  bool heartbeatEnabled = false;
  RangedValue heartbeatInterval;
  bool watchdogEnabled = false;
  RangedValue watchdogTimeout;
  std::uint32_t watchdogExtra = 0;
  RangedValue retryCount;
  RangedValue retryInterval;
  RangedValue pollingInterval;
  bool autoClear = false;
  std::string address;  // UTF-8
  std::uint16_t port = 0;
  std::vector<AgentEvent> events;
  std::vector<ControlFunction> controlFunctions;
  // By operation name as the interface declares it ("GetRetry").
  std::map<std::string, InjectedFailure> failures;

  bool operator==(const AgentState&) const = default;
};

// A state file that cannot be read; the text says where and why.
class StateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A ready agent with a few events and control functions.
AgentState defaultAgentState();

// The state in its text form, and back.  fromText throws StateFormatError
// for a line it cannot read (it never guesses).
std::string toText(const AgentState& state);
AgentState fromText(std::string_view text);

// The operation names of the agent's interfaces that failures can be
// injected into.
bool isAgentOperation(std::string_view name) noexcept;

}  // namespace tessel::aolagent
