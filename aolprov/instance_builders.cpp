// Values are read from the agent at the moment each is put, one agent call
// per agent-backed property: 12 for the Alert on LAN class and 4 for the
// watchdog, besides the readiness test.
#include "aolprov/instance_builders.h"

#include "aolprov/agent_access.h"
#include "aolprov/agent_event_access.h"
#include "aolprov/property_put.h"

namespace tessel::aolprov {

namespace {

// Reinterprets the agent's unsigned value as a signed 32-bit WMI integer, so 0x80000000 comes out
// as -2147483648.
LONG asI4(ULONG value) noexcept {
  return static_cast<LONG>(value);
}
// Keeps only the low 16 bits and reinterprets them as signed, so 0x10005 becomes 5 and 0xFFFF
// becomes -1.
SHORT lowI2(ULONG value) noexcept {
  return static_cast<SHORT>(value & 0xFFFFu);
}

// Fills the one Alert on LAN instance: descriptive properties are constants and the rest come from
// the agent; when the agent is not ready it returns before any put, so nothing is indicated.
void buildAlertOnLan(IWbemClassObject* o, RequestSink& sink) {
  const AgentAccess agent;
  if (!agent.isReady()) return;
  putText(o, WIDE("Caption"), WIDE("AOL"));
  putText(o, WIDE("Name"), WIDE("Alert On LAN 0"));
  putText(o, WIDE("Status"), WIDE("OK"));
  putFlag(o, WIDE("Started"), true);
  putText(o, WIDE("StartMode"), WIDE("automatic"));
  putI2(o, WIDE("DestinationType"), 4);
  putText(o, WIDE("AlertDestinationAddress"), agent.alertDestination());
  putI2(o, WIDE("MessageFormat"), 5);
  putFlag(o, WIDE("OnlySendsFixedMessage"), false);
  putText(o, WIDE("FixedPartOfMessage"), WIDE("unknown"));
  putI2(o, WIDE("RetryCount"), lowI2(agent.retryCount()));
  putI2(o, WIDE("RetryInterval"), lowI2(agent.retryInterval()));
  putFlag(o, WIDE("Enabled"), agent.agentEnabled());
  putFlag(o, WIDE("EventAutoClearEnabled"), agent.eventAutoClear());
  putI4(o, WIDE("MaximumEventPollInterval"), asI4(agent.eventPollMaximum()));
  putI4(o, WIDE("MinimumEventPollInterval"), asI4(agent.eventPollMinimum()));
  putI4(o, WIDE("EventPollInterval"), asI4(agent.eventPollInterval()));
  putFlag(o, WIDE("HeartbeatEnabled"), agent.heartbeatEnabled());
  putI4(o, WIDE("MaximumHeartbeatInterval"), asI4(agent.heartbeatMaximum()));
  putI4(o, WIDE("MinimumHeartbeatInterval"), asI4(agent.heartbeatMinimum()));
  putI4(o, WIDE("HeartbeatInterval"), asI4(agent.heartbeatInterval()));
  // Indicated exactly once, after every property has been put.
  sink.indicate(o);
}

// Same pattern for the watchdog singleton: only the timeout, its two limits and Enabled come from
// the agent, the rest are constants.
void buildWatchdog(IWbemClassObject* o, RequestSink& sink) {
  const AgentAccess agent;
  if (!agent.isReady()) return;
  putText(o, WIDE("Caption"), WIDE("AOL"));
  putText(o, WIDE("Name"), WIDE("Alert On LAN Watchdog 0"));
  putText(o, WIDE("Status"), WIDE("OK"));
  putI4(o, WIDE("Availability"), 6);
  putI4(o, WIDE("ConfigManagerErrorCode"), 0);
  putFlag(o, WIDE("ConfigManagerUserConfig"), false);
  putText(o, WIDE("DeviceID"), WIDE("velsys_watchdog"));
  putFlag(o, WIDE("PowerManagementSupported"), false);
  putI2(o, WIDE("StatusInfo"), 5);
  putI2(o, WIDE("MonitoredEntity"), 2);
  putI4(o, WIDE("TimeoutInterval"), asI4(agent.watchdogTimeout()));
  putI4(o, WIDE("TimerResolution"), 0);
  putI2(o, WIDE("MonitoredEntityOnLastExpiration"), 2);
  putI2(o, WIDE("ActionOnExpiration"), 2);
  putI4(o, WIDE("MaximumTimeoutInterval"), asI4(agent.watchdogMaximum()));
  putI4(o, WIDE("MinimumTimeoutInterval"), asI4(agent.watchdogMinimum()));
  putFlag(o, WIDE("Enabled"), agent.watchdogEnabled());
  sink.indicate(o);
}

// The agent's list is read once into a local copy, and the one spawned object is refilled and
// indicated for each selected entry; all four properties are put every time, so no value carries
// over from the previous entry.
void buildEventConfigurations(const KeyMap& keys, IWbemClassObject* o, RequestSink& sink) {
  const AgentEventAccess agent;
  if (!agent.isReady()) return;
  EventConfigList list;
  agent.readEventConfigs(list);
  for (const EventConfigEntry& entry : list) {
    // keysSelect decides the match from the entry's name and identifier, so a path without keys
    // lets every entry through.
    if (!keysSelect(keys, entry.name, entry.identifier)) continue;
    putText(o, WIDE("Name"), entry.name);
    putI4(o, WIDE("Identifier"), entry.identifier);
    putFlag(o, WIDE("Enabled"), entry.enabled);
    putFlag(o, WIDE("Activated"), entry.activated);
    sink.indicate(o);
  }
}

// Same as the event configurations but without an Activated property, reading the control-function
// list through AgentAccess.
void buildControlFunctions(const KeyMap& keys, IWbemClassObject* o, RequestSink& sink) {
  const AgentAccess agent;
  if (!agent.isReady()) return;
  ControlFunctionList list;
  agent.readControlFunctions(list);
  for (const ControlFunctionEntry& entry : list) {
    if (!keysSelect(keys, entry.name, entry.identifier)) continue;
    putText(o, WIDE("Name"), entry.name);
    putI4(o, WIDE("Identifier"), entry.identifier);
    putFlag(o, WIDE("Enabled"), entry.enabled);
    sink.indicate(o);
  }
}

}  // namespace

// Dispatches on the served class; only the list classes look at the path's keys, so any path of a
// singleton class yields its one instance, and a value outside the four cases indicates nothing.
void buildInstances(ServedClass served, const ObjectPath& request, IWbemClassObject* instance,
                    RequestSink& sink) {
  switch (served) {
    case ServedClass::AlertOnLan:
      buildAlertOnLan(instance, sink);
      break;
    case ServedClass::Watchdog:
      buildWatchdog(instance, sink);
      break;
    case ServedClass::EventConfiguration:
      buildEventConfigurations(request.keys(), instance, sink);
      break;
    case ServedClass::ControlFunctionConfiguration:
      buildControlFunctions(request.keys(), instance, sink);
      break;
  }
}

}  // namespace tessel::aolprov
