// An Alert on LAN agent for the provider's tests: an in-process COM class
// registered with CoRegisterClassObject under the agent's CLSID, with the
// presence key written in the registry, serving IAgentConfig and
// IAgentNotify over scripted values.  It records every call (Sets with their
// arguments), the objects created per interface and the callbacks
// registered, and fails any operation on request.  Outputs are written only
// with status 0, as the agent does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aolprov/agent_contract.h"
#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"

namespace tessel::aolprov::testing {

struct FakeEvent {
  LONG identifier;
  std::string name;  // UTF-8, as the agent reports it (spaces included)
  LONG enabled;
  LONG activated;
  bool staysActivated = false;  // ClearEvent leaves it activated
};

struct FakeFunction {
  LONG identifier;
  std::string name;
  LONG enabled;
};

// What an operation answers instead of its outputs.
struct Failure {
  HRESULT result = S_OK;
  LONG status = 0;
};

struct AgentScript {
  LONG stateStatus = 0;
  // The five identity strings (UTF-8); nothing is a null BSTR.
  std::array<std::optional<std::string>, 5> identity = {"1A", "x", "x", "0x7FFE", "x"};
  LONG enabled = 1;
  LONG heartbeatEnabled = 1;
  ULONG heartbeatInterval = 30, heartbeatMinimum = 10, heartbeatMaximum = 300;
  LONG watchdogEnabled = 0;
  ULONG watchdogTimeout = 60, watchdogMinimum = 10, watchdogMaximum = 600, watchdogExtra = 7;
  ULONG retryCount = 3, retryMinimum = 1, retryMaximum = 10;
  ULONG retryInterval = 5, retryIntervalMinimum = 1, retryIntervalMaximum = 60;
  ULONG pollInterval = 20, pollMinimum = 5, pollMaximum = 120;
  LONG autoClear = 0;
  std::optional<std::string> address = "10.0.0.9";
  USHORT port = 162;
  std::vector<FakeEvent> events = {{1, "  Case Open  ", 1, 0}, {7, "Link Lost", 0, 1}};
  std::vector<FakeFunction> functions = {{100, " Reboot", 1}, {101, "Power Off ", 0}};
  // Operation name -> what it answers instead.
  std::map<std::string, Failure> failures;
};

// The agent's state, shared by every object the class makes.
class AgentState {
 public:
  std::mutex mutex;
  AgentScript script;
  std::vector<std::string> calls;  // "GetRetry", "SetRetry 1 5", ...
  int configObjects = 0;
  int notifyObjects = 0;
  int registerCalls = 0;
  std::vector<ComPtr<IUnknown>> callbacks;  // one per callback object

  // The calls that change the agent, in order: Set*, ClearEvent, RegisterSink.
  std::vector<std::string> changes();
  // RegisterSink calls so far, and callback objects held.
  int registrations();
  std::size_t heldCallbacks();
  // How many calls named `name` were made.
  int count(const std::string& name);
  void clearCalls();
  // Hands `code` to every registered callback; answers their results.
  std::vector<HRESULT> notify(LONG code, bool nullDetail = false);
  // Drops the registered callbacks.
  void dropCallbacks();
};

// The agent installed for one test: the class registered in this process
// and the presence key written; both undone when it goes.
class InstalledAgent {
 public:
  explicit InstalledAgent(bool presenceKey = true, bool classRegistered = true);
  ~InstalledAgent();
  InstalledAgent(const InstalledAgent&) = delete;
  InstalledAgent& operator=(const InstalledAgent&) = delete;

  AgentState& state() { return *state_; }
  // The script under the state's lock.
  template <class Change>
  void script(Change&& change) {
    std::lock_guard lock(state_->mutex);
    change(state_->script);
  }

  static void writePresenceKey();
  static void removePresenceKey();

 private:
  std::shared_ptr<AgentState> state_;
  DWORD cookie_ = 0;
  bool presenceKey_;
};

}  // namespace tessel::aolprov::testing
