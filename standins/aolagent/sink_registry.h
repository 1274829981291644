// The callback objects the agent stand-in holds (one registration per
// object, whichever interface it was registered through), and the calls it
// makes into them.  One registry per process, as the agent has one set of
// listeners however many of its objects are created.
#pragma once

#include "aolprov/agent_contract.h"
#include "platform/platform.h"

namespace tessel::aolagent {

class SinkRegistry {
 public:
  // The process's registry; never destroyed, so that late callbacks and
  // releases at process end find it.
  static SinkRegistry& instance();

  // Holds `sink`'s IAgentEvents.  Returns the agent status: 0 when held
  // (also when that object was held already, which keeps one
  // registration), kStatusStopped after Stop; `result` receives E_POINTER
  // for a null sink and E_NOINTERFACE for one without IAgentEvents.
  LONG add(IUnknown* sink, HRESULT& result);
  LONG count();
  // Releases every held object and refuses new ones until resume().
  void stop();
  void resume();
  // Calls OnAgentEvent(code, detail) of every held object from a thread
  // of the agent's own in the multithreaded apartment, and waits for it.
  // Returns the number of objects called.  Each call is journalled.
  LONG notify(LONG code, BSTR detail);
  // Whether any object is held (the module must then stay loaded).
  bool holding();

 private:
  SinkRegistry() = default;
  struct State;
  State& state();
};

}  // namespace tessel::aolagent
