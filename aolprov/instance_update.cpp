// A singleton property that is empty is skipped; one that cannot be
// converted, or whose writer fails, is skipped alone.  For the list classes
// only the matched entry is written, by its identifier, so a concurrent put
// to another entry is not undone.
#include "aolprov/instance_update.h"

#include <utility>

#include "aolprov/agent_access.h"
#include "aolprov/agent_event_access.h"
#include "common/entry_guard.h"
#include "common/errors.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel::aolprov {

namespace {

// The value of `name` on `instance`; empty when Get fails.
void readProperty(IWbemClassObject* instance, const WCHAR* name, VariantHolder& value) {
  instance->Get(name, 0, value.receive(), nullptr, nullptr);
}

// `value` as `type`: unchanged when it has that type, else through
// VariantChangeType, whose failure is raised.
void convert(VariantHolder& value, VARTYPE type) {
  if (value.type() == type) return;
  VariantHolder converted;
  throwIfFailed(VariantChangeType(converted.receive(), value.in(), 0, type));
  value = std::move(converted);
}

bool asFlag(VariantHolder& value) {
  convert(value, VT_BOOL);
  return value.get().boolVal != VARIANT_FALSE;
}

ULONG asUnsigned(VariantHolder& value) {
  convert(value, VT_I4);
  return static_cast<ULONG>(value.get().lVal);
}

// Writes one property with `write` unless it is empty; a failure ends the
// work on this property alone.
template <class Write>
void writeProperty(IWbemClassObject* instance, const WCHAR* name, Write&& write) {
  absorbed([&] {
    VariantHolder value;
    readProperty(instance, name, value);
    if (value.type() == VT_EMPTY) return;
    write(value);
  });
}

HRESULT updateAlertOnLan(IWbemClassObject* o, RequestSink& sink) {
  const AgentAccess agent;
  if (!agent.isReady()) return WBEM_E_NOT_FOUND;
  writeProperty(o, WIDE("AlertDestinationAddress"),
                [&](VariantHolder& v) { agent.writeAlertDestination(variantToWide(v.get())); });
  writeProperty(o, WIDE("RetryCount"),
                [&](VariantHolder& v) { agent.writeRetryCount(asUnsigned(v)); });
  writeProperty(o, WIDE("RetryInterval"),
                [&](VariantHolder& v) { agent.writeRetryInterval(asUnsigned(v)); });
  writeProperty(o, WIDE("Enabled"), [&](VariantHolder& v) { agent.writeAgentEnabled(asFlag(v)); });
  writeProperty(o, WIDE("EventAutoClearEnabled"),
                [&](VariantHolder& v) { agent.writeEventAutoClear(asFlag(v)); });
  writeProperty(o, WIDE("EventPollInterval"),
                [&](VariantHolder& v) { agent.writeEventPollInterval(asUnsigned(v)); });
  writeProperty(o, WIDE("HeartbeatEnabled"),
                [&](VariantHolder& v) { agent.writeHeartbeatEnabled(asFlag(v)); });
  writeProperty(o, WIDE("HeartbeatInterval"),
                [&](VariantHolder& v) { agent.writeHeartbeatInterval(asUnsigned(v)); });
  sink.indicate(o);
  return WBEM_S_NO_ERROR;
}

HRESULT updateWatchdog(IWbemClassObject* o, RequestSink& sink) {
  const AgentAccess agent;
  if (!agent.isReady()) return WBEM_E_NOT_FOUND;
  writeProperty(o, WIDE("Enabled"),
                [&](VariantHolder& v) { agent.writeWatchdogEnabled(asFlag(v)); });
  writeProperty(o, WIDE("TimeoutInterval"),
                [&](VariantHolder& v) { agent.writeWatchdogTimeout(asUnsigned(v)); });
  sink.indicate(o);
  return WBEM_S_NO_ERROR;
}

// The Enabled of a list-class instance; an empty value is off.
bool enabledOf(IWbemClassObject* instance) {
  VariantHolder value;
  readProperty(instance, WIDE("Enabled"), value);
  if (value.type() == VT_EMPTY) return false;
  return asFlag(value);
}

HRESULT updateEventConfiguration(const KeyMap& keys, IWbemClassObject* o, RequestSink& sink) {
  const AgentEventAccess agent;
  if (!agent.isReady()) return WBEM_E_NOT_FOUND;
  EventConfigList list;
  agent.readEventConfigs(list);
  for (EventConfigEntry& entry : list) {
    if (!keysSelect(keys, entry.name, entry.identifier)) continue;
    absorbed([&] {
      entry.enabled = enabledOf(o);
      agent.applyEventEnabled({entry});
      sink.indicate(o);
    });
    return WBEM_S_NO_ERROR;
  }
  return WBEM_E_NOT_FOUND;
}

HRESULT updateControlFunction(const KeyMap& keys, IWbemClassObject* o, RequestSink& sink) {
  const AgentAccess agent;
  if (!agent.isReady()) return WBEM_E_NOT_FOUND;
  ControlFunctionList list;
  agent.readControlFunctions(list);
  for (ControlFunctionEntry& entry : list) {
    if (!keysSelect(keys, entry.name, entry.identifier)) continue;
    absorbed([&] {
      entry.enabled = enabledOf(o);
      agent.applyControlFunctionEnabled({entry});
      sink.indicate(o);
    });
    return WBEM_S_NO_ERROR;
  }
  return WBEM_E_NOT_FOUND;
}

}  // namespace

HRESULT updateInstance(ServedClass served, const ObjectPath& request, IWbemClassObject* instance,
                       RequestSink& sink) {
  switch (served) {
    case ServedClass::AlertOnLan:
      return updateAlertOnLan(instance, sink);
    case ServedClass::Watchdog:
      return updateWatchdog(instance, sink);
    case ServedClass::EventConfiguration:
      return updateEventConfiguration(request.keys(), instance, sink);
    case ServedClass::ControlFunctionConfiguration:
      return updateControlFunction(request.keys(), instance, sink);
  }
  return WBEM_E_FAILED;
}

}  // namespace tessel::aolprov
