// Between the object manager's objects and values and their CIM-XML form:
// classes and instances with the operations' filters (LocalOnly,
// IncludeQualifiers, IncludeClassOrigin, PropertyList, and the properties
// of the class asked for when DeepInheritance is off), instance names with
// typed keys, values by their CIM type, and object paths both ways.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cim/object_state.h"
#include "cimxml/message.h"
#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::cimhost {

struct EncodeOptions {
  bool localOnly = false;
  bool includeQualifiers = false;
  bool includeClassOrigin = false;
  // The properties to include; every property when not given.
  std::optional<std::vector<std::string>> propertyList;
  // When set, only properties that this class also has (an enumeration
  // without DeepInheritance shows the properties of the class asked for).
  const cim::ClassDefinition* limitTo = nullptr;
};

// The instance `state` as CIM-XML.
cimxml::Instance instanceOf(const cim::ObjectState& state, const EncodeOptions& options);

// The class of `state` as CIM-XML; its values are the defaults.
cimxml::Class classOf(const cim::ObjectState& state, const EncodeOptions& options);

// The name of the instance `state` (its class and keys), without namespace;
// raises OperationError when a key has no value.
cimxml::ObjectName instanceNameOf(const cim::ObjectState& state);

// The value `value` of CIM type `type` as CIM-XML: numbers in decimal,
// booleans TRUE or FALSE, references as paths, embedded objects as the text
// of their element.
cimxml::Value xmlValueOf(const VARIANT& value, CIMTYPE type);

// The value of CIM type `type` that `value` stands for.  Raises
// OperationError CIM_ERR_TYPE_MISMATCH when it does not convert, and
// CIM_ERR_NOT_SUPPORTED for embedded objects sent by a client.
cim::Value valueFromXml(CIMTYPE type, const cimxml::Value& value);

// The object path (WMI form: "root\cimv2:Class.Key=\"v\"") of `name`.
WideString wmiPathOf(const cimxml::ObjectName& name);

// The CIM-XML name of the WMI object path `path`; nothing when it is not
// well formed.  Keys in quotes are strings, TRUE and FALSE booleans, the
// rest numbers.
std::optional<cimxml::ObjectName> objectNameOfPath(WideView path);

// The CIM type keyword of `type` without its array flag; "string" for
// embedded objects, which CIM-XML carries as text.
std::string xmlTypeName(CIMTYPE type);

}  // namespace tessel::cimhost
