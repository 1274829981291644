// What an object of the object manager holds: its class, whether it is an
// instance, its values and where it lives.  Code that turns the manager's
// objects into another form (the network endpoint's encoder) reads this
// instead of going through the properties one by one.
#pragma once

#include <optional>
#include <vector>

#include "cim/class_definition.h"
#include "platform/platform.h"

namespace tessel::cim {

struct ObjectState {
  ClassPtr definition;
  bool instance = false;
  std::vector<Value> values;  // one per property of `definition`
  WideString server;
  WideString namespacePath;
};

// The text of the property `name` of `state`; nothing when the class has no
// such property or its value is no string.
inline std::optional<WideString> stringValue(const ObjectState& state, WideView name) {
  const int index = state.definition->findProperty(name);
  if (index < 0) return std::nullopt;
  return state.values[static_cast<std::size_t>(index)].asString();
}

// A copy of the state of `object`, which must be one of the object manager's
// own objects: WBEM_S_NO_ERROR, or WBEM_E_INVALID_PARAMETER for a null or
// foreign object.
HRESULT readObjectState(IWbemClassObject* object, ObjectState* out);

}  // namespace tessel::cim
