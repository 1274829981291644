// The identity of an instance: its key values, normalised so that two keys
// WMI treats as the same compare equal as text (strings and references
// without regard to case, numbers by value whatever their written form).
#pragma once

#include <optional>
#include <vector>

#include "cim/class_definition.h"
#include "cim/object_path.h"

namespace tessel::cim {

// The normalised key of an instance of `definition` with `values` (one per
// property); nothing when a key has no value.  A singleton's key is "@".
std::optional<WideString> instanceKey(const ClassDefinition& definition,
                                      const std::vector<Value>& values);

// The value that the path text `text` (quoted or not) stands for in a key of
// `property`'s type; nothing when it does not convert (a number out of range,
// a string key written without quotes).
std::optional<Value> keyValueFromText(const PropertyDefinition& property, WideView text,
                                      bool quoted);

// The property values (null but for the keys) of the instance of
// `definition` that `path` names: WBEM_S_NO_ERROR, or
// WBEM_E_INVALID_OBJECT_PATH when the path's keys are not exactly the class's
// keys (in any order and letter case) or a value does not convert.
HRESULT keyValuesFromPath(const ClassDefinition& definition, const ParsedPath& path,
                          std::vector<Value>* values);

// A reference's path text in normalised form, so that two texts naming the
// same object compare equal; `text` folded when it is not a path.
WideString normaliseReference(WideView text);

}  // namespace tessel::cim
