/*
 * Runs the clear method against the agent's event list and reports whether the matched event is
 * still activated afterwards.
 */
#include "aolprov/clear_method.h"

#include "aolprov/agent_event_access.h"
#include "aolprov/property_put.h"

namespace tessel::aolprov {

HRESULT runClear(const ObjectPath& request, IWbemClassObject* outParams, RequestSink& sink) {
  const AgentEventAccess agent;
  // Nothing is cleared or indicated here, and the caller ends the request with this status.
  if (!agent.isReady()) return WBEM_E_NOT_FOUND;
  EventConfigList list;
  agent.readEventConfigs(list);
  bool stillActivated = false;
  for (EventConfigEntry& entry : list) {
    if (request.keys().compare(entryKeys(entry.name, entry.identifier)) != 0) continue;
    agent.clearEvent(entry);
    // Read after clearEvent has had the entry, so it reflects the state after clearing; the loop
    // stops at the first match.
    stillActivated = entry.activated;
    break;
  }
  if (outParams != nullptr) {
    putFlag(outParams, WIDE("ReturnValue"), stillActivated);
    sink.indicate(outParams);
  }
  return WBEM_S_NO_ERROR;
}

}  // namespace tessel::aolprov
