// Objects and values between the object manager and CIM-XML.
#include "cimhost/serve/object_codec.h"

#include <charconv>

#include "cim/cim_types.h"
#include "cim/object_path.h"
#include "cimhost/command_error.h"
#include "cimhost/serve/operation_error.h"
#include "cimhost/serve/status_mapping.h"
#include "cimhost/value_text.h"
#include "cimxml/xml_elements.h"
#include "common/text_conversion.h"
#include "common/variant_text.h"

namespace tessel::cimhost {

namespace {

// Names starting with two underscores are the object manager's own properties; propertiesOf leaves
// them out of every encoding.
bool isSystemName(const WideString& name) {
  return name.size() >= 2 && name[0] == u'_' && name[1] == u'_';
}

// An absent list lets every name through, while an empty one lets none; names are compared through
// cimxml::sameName.
bool listed(const std::optional<std::vector<std::string>>& list, const std::string& name) {
  if (!list) return true;
  for (const std::string& item : *list) {
    if (cimxml::sameName(item, name)) return true;
  }
  return false;
}

// Shortest text that reads back to the same number; with `single` the value is narrowed to float
// first, so a real32 0.1 held as a double prints as 0.1 rather than 0.10000000149011612.
std::string numberText(double value, bool single) {
  char digits[40];
  const auto result = single
                          ? std::to_chars(digits, digits + sizeof digits, static_cast<float>(value))
                          : std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// One scalar of automation type `vt` (held in `value`) as CIM-XML text.
std::optional<std::string> scalarText(const VARIANT& value, CIMTYPE base) {
  // The automation type picks the union member and `base` fixes its meaning: an I2 may be a char16
  // or a uint8 (iVal -1 as uint8 gives 255), an I4 read as uint32 turns -1 into 4294967295, and a
  // double of a real32 is printed at float precision. Other automation types give nothing, which
  // scalarValue turns into NULL.
  switch (value.vt) {
    case VT_BOOL:
      return value.boolVal != VARIANT_FALSE ? "TRUE" : "FALSE";
    case VT_UI1:
      return std::to_string(value.bVal);
    case VT_I2:
      if (base == CIM_CHAR16) return wideToUtf8(WideString(1, static_cast<WCHAR>(value.iVal)));
      if (base == CIM_UINT8) return std::to_string(static_cast<BYTE>(value.iVal));
      return std::to_string(value.iVal);
    case VT_I4:
      if (base == CIM_UINT32) return std::to_string(static_cast<ULONG>(value.lVal));
      return std::to_string(value.lVal);
    case VT_R4:
      return numberText(value.fltVal, true);
    case VT_R8:
      return numberText(value.dblVal, base == CIM_REAL32);
    case VT_BSTR:
      return wideToUtf8(bstrToWide(value.bstrVal));
    default:
      return std::nullopt;
  }
}

// Text that does not parse as an object path, or parses as a singleton, stays a plain scalar
// instead of a reference.
cimxml::Value referenceValue(const std::string& text) {
  const auto name = objectNameOfPath(utf8ToWide(text));
  if (!name) return cimxml::Value::scalar(text);
  return cimxml::Value::reference(*name);
}

// The text of an embedded object: its INSTANCE (or CLASS) element.
std::optional<std::string> embeddedText(IUnknown* unknown) {
  // Null, an object without the class-object interface, or one whose state cannot be read gives
  // nothing; an instance is encoded as INSTANCE, anything else as CLASS, both with default
  // options.
  ComPtr<IWbemClassObject> object;
  if (unknown == nullptr ||
      FAILED(unknown->QueryInterface(IID_IWbemClassObject, object.putVoid()))) {
    return std::nullopt;
  }
  cim::ObjectState state;
  if (FAILED(cim::readObjectState(object.get(), &state))) return std::nullopt;
  if (state.instance) return cimxml::instanceText(instanceOf(state, EncodeOptions{}));
  return cimxml::classText(classOf(state, EncodeOptions{}));
}

// Embedded objects and failed conversions become NULL; reference texts are parsed into object
// names where they can be.
cimxml::Value scalarValue(const VARIANT& value, CIMTYPE base) {
  if (value.vt == VT_UNKNOWN) {
    const auto text = embeddedText(value.punkVal);
    return text ? cimxml::Value::scalar(*text) : cimxml::Value::null();
  }
  const auto text = scalarText(value, base);
  if (!text) return cimxml::Value::null();
  if (base == CIM_REFERENCE) return referenceValue(*text);
  return cimxml::Value::scalar(*text);
}

std::vector<cimxml::Qualifier> qualifiersOf(const cim::QualifierList& list, bool localOnly) {
  std::vector<cimxml::Qualifier> result;
  for (const cim::Qualifier& qualifier : list.items()) {
    // With localOnly, qualifiers propagated from a superclass are dropped; the others keep their
    // flavors as the flags below.
    const bool propagated = (qualifier.flavor & WBEM_FLAVOR_ORIGIN_PROPAGATED) != 0;
    if (localOnly && propagated) continue;
    cimxml::Qualifier out;
    out.name = wideToUtf8(qualifier.name);
    const VARTYPE vt = qualifier.value.type();
    const auto inferred = cim::inferCimType(vt);
    // The CIM type comes from the automation type alone, defaulting to string; an I2 is always
    // given as sint16 whatever the inference says.
    CIMTYPE type = inferred ? *inferred : CIM_STRING;
    if (vt == VT_I2) type = CIM_SINT16;
    out.type = xmlTypeName(type);
    out.value = xmlValueOf(qualifier.value.variant(), type);
    out.propagated = propagated;
    out.overridable = (qualifier.flavor & WBEM_FLAVOR_NOT_OVERRIDABLE) == 0;
    out.toSubclass = (qualifier.flavor & WBEM_FLAVOR_FLAG_PROPAGATE_TO_DERIVED_CLASS) != 0;
    out.toInstance = (qualifier.flavor & WBEM_FLAVOR_FLAG_PROPAGATE_TO_INSTANCE) != 0;
    out.translatable = (qualifier.flavor & WBEM_FLAVOR_AMENDED) != 0;
    result.push_back(std::move(out));
  }
  return result;
}

// The properties of `state` that `options` let through, with their values.
std::vector<cimxml::Property> propertiesOf(const cim::ObjectState& state,
                                           const EncodeOptions& options, bool classForm) {
  // Each property passes four filters in turn: system names, the property list, localOnly (origin
  // equal to this class, ignoring case) and, when set, presence in limitTo. Values are matched by
  // index, so a state with fewer values than properties leaves the rest without one.
  const cim::ClassDefinition& definition = *state.definition;
  std::vector<cimxml::Property> properties;
  for (std::size_t i = 0; i < definition.properties.size(); ++i) {
    const cim::PropertyDefinition& property = definition.properties[i];
    if (isSystemName(property.name)) continue;
    const std::string name = wideToUtf8(property.name);
    const bool local = equalsIgnoreCase(property.origin, definition.name);
    if (!listed(options.propertyList, name)) continue;
    if (options.localOnly && !local) continue;
    if (options.limitTo != nullptr && options.limitTo->findProperty(property.name) < 0) continue;
    cimxml::Property out;
    out.name = name;
    const CIMTYPE base = cim::baseType(property.type);
    if (base == CIM_REFERENCE) {
      out.shape = cimxml::Property::Shape::kReference;
      out.referenceClass = wideToUtf8(property.referenceClass);
    } else {
      out.shape = cim::isArrayType(property.type) ? cimxml::Property::Shape::kArray
                                                  : cimxml::Property::Shape::kScalar;
      out.type = xmlTypeName(property.type);
      // An embedded object goes out typed string (see xmlTypeName) with the EmbeddedObject marker.
      if (base == CIM_OBJECT) out.embeddedObject = "object";
    }
    if (options.includeClassOrigin) out.classOrigin = wideToUtf8(property.origin);
    // Only the class form marks inherited properties as propagated.
    out.propagated = classForm && !local;
    if (options.includeQualifiers) out.qualifiers = qualifiersOf(property.qualifiers, false);
    if (i < state.values.size()) out.value = xmlValueOf(state.values[i].variant(), property.type);
    properties.push_back(std::move(out));
  }
  return properties;
}

// The text of a key value as a path carries it.
std::string keyText(const cimxml::KeyBinding& key) {
  // A reference key becomes the quoted, escaped WMI path of its first object name and a string key
  // its quoted, escaped text; numeric and boolean keys go in bare, so 7 stays 7.
  if (!key.reference.empty()) {
    return "\"" + wideToUtf8(cim::escapeQuoted(wmiPathOf(key.reference.front()))) + "\"";
  }
  if (key.valueType == "string")
    return "\"" + wideToUtf8(cim::escapeQuoted(utf8ToWide(key.text))) + "\"";
  return key.text;
}

[[noreturn]] void mismatch(CIMTYPE type, const std::string& why) {
  throw OperationError(kCimErrTypeMismatch, "not a " + typeName(type) + ": " + why);
}

// Errors of the shared text parser become CIM_ERR_TYPE_MISMATCH so they reach the client as a CIM
// error.
cim::Value scalarFromText(CIMTYPE type, const std::string& text) {
  try {
    return valueFromText(type, text);
  } catch (const CommandError& error) {
    throw OperationError(kCimErrTypeMismatch, error.what());
  }
}

}  // namespace

std::string xmlTypeName(CIMTYPE type) {
  // The array flag is dropped, so an array of uint32 is named "uint32"; callers mark arrays by
  // shape or value kind.
  const CIMTYPE base = cim::baseType(type);
  if (base == CIM_OBJECT) return "string";
  return std::string(cim::cimTypeKeyword(base));
}

cimxml::Value xmlValueOf(const VARIANT& value, CIMTYPE type) {
  const CIMTYPE base = cim::baseType(type);
  // NULL and EMPTY give NULL for every type, arrays included.
  if (value.vt == VT_NULL || value.vt == VT_EMPTY) return cimxml::Value::null();
  if ((value.vt & VT_ARRAY) == 0) return scalarValue(value, base);
  cimxml::Value array;
  array.kind =
      base == CIM_REFERENCE ? cimxml::Value::Kind::kReferenceArray : cimxml::Value::Kind::kArray;
  SAFEARRAY* items = value.parray;
  LONG lower = 0;
  LONG upper = -1;
  // Only the first dimension is read, and an array whose bounds cannot be read is NULL. With lower
  // 1 and upper 3 the loop visits indexes 1, 2 and 3.
  if (items == nullptr || FAILED(SafeArrayGetLBound(items, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(items, 1, &upper))) {
    return cimxml::Value::null();
  }
  const auto element = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
  for (LONG index = lower; index <= upper; ++index) {
    VARIANT item;
    VariantInit(&item);
    // The type is set before the fetch so that VariantClear below frees the copied string or
    // releases the interface that SafeArrayGetElement hands out.
    item.vt = element;
    // Every element type an array of a CIM type holds fits the union.
    if (FAILED(SafeArrayGetElement(items, &index,
                                   element == VT_BSTR      ? static_cast<void*>(&item.bstrVal)
                                   : element == VT_UNKNOWN ? static_cast<void*>(&item.punkVal)
                                                           : static_cast<void*>(&item.lVal)))) {
      // A failed fetch leaves nothing to free, and the element becomes NULL.
      item.vt = VT_EMPTY;
    }
    cimxml::Value one = scalarValue(item, base);
    VariantClear(&item);
    // In a reference array only elements that decoded as references are kept, so unparsable paths
    // shorten it; other arrays keep every position, with a NULL entry where an element gave no
    // scalar.
    if (array.kind == cimxml::Value::Kind::kReferenceArray) {
      if (one.kind == cimxml::Value::Kind::kReference)
        array.references.push_back(one.references[0]);
    } else if (one.kind == cimxml::Value::Kind::kScalar) {
      array.items.emplace_back(std::move(one.text));
    } else {
      array.items.emplace_back(std::nullopt);
    }
  }
  return array;
}

cimxml::Instance instanceOf(const cim::ObjectState& state, const EncodeOptions& options) {
  // Class qualifiers obey localOnly; property qualifiers are all given, as propertiesOf passes
  // false.
  cimxml::Instance instance;
  instance.className = wideToUtf8(state.definition->name);
  if (options.includeQualifiers) {
    instance.qualifiers = qualifiersOf(state.definition->qualifiers, options.localOnly);
  }
  instance.properties = propertiesOf(state, options, false);
  return instance;
}

cimxml::Class classOf(const cim::ObjectState& state, const EncodeOptions& options) {
  const cim::ClassDefinition& definition = *state.definition;
  cimxml::Class out;
  out.name = wideToUtf8(definition.name);
  out.superclass = wideToUtf8(definition.superclass);
  if (options.includeQualifiers)
    out.qualifiers = qualifiersOf(definition.qualifiers, options.localOnly);
  out.properties = propertiesOf(state, options, true);
  // Methods pass only the localOnly filter, not the property list, and a method not defined in
  // this class is marked propagated.
  for (const cim::MethodDefinition& method : definition.methods) {
    const bool local = equalsIgnoreCase(method.origin, definition.name);
    if (options.localOnly && !local) continue;
    cimxml::Method m;
    m.name = wideToUtf8(method.name);
    // A method without a return type carries no TYPE.
    if (method.returnType != CIM_EMPTY) m.type = xmlTypeName(method.returnType);
    if (options.includeClassOrigin) m.classOrigin = wideToUtf8(method.origin);
    m.propagated = !local;
    if (options.includeQualifiers) m.qualifiers = qualifiersOf(method.qualifiers, false);
    for (const cim::ParameterDefinition& parameter : method.parameters) {
      cimxml::Parameter p;
      p.name = wideToUtf8(parameter.name);
      const bool array = cim::isArrayType(parameter.type);
      if (cim::baseType(parameter.type) == CIM_REFERENCE) {
        p.shape = array ? cimxml::Parameter::Shape::kReferenceArray
                        : cimxml::Parameter::Shape::kReference;
        p.referenceClass = wideToUtf8(parameter.referenceClass);
      } else {
        p.shape = array ? cimxml::Parameter::Shape::kArray : cimxml::Parameter::Shape::kScalar;
        p.type = xmlTypeName(parameter.type);
      }
      if (options.includeQualifiers) {
        p.qualifiers = qualifiersOf(parameter.qualifiers, false);
        // IN and OUT are added from the parameter's flags only where no qualifier of that name is
        // already listed, so an input-only parameter without them gains IN true and OUT false.
        for (const auto& [flag, name] : {std::pair{parameter.in, "IN"}, {parameter.out, "OUT"}}) {
          if (parameter.qualifiers.find(widen(name)) != nullptr) continue;
          p.qualifiers.push_back({name, "boolean", cimxml::Value::scalar(flag ? "true" : "false")});
        }
      }
      m.parameters.push_back(std::move(p));
    }
    out.methods.push_back(std::move(m));
  }
  return out;
}

cimxml::ObjectName instanceNameOf(const cim::ObjectState& state) {
  const cim::ClassDefinition& definition = *state.definition;
  cimxml::ObjectName name;
  name.className = wideToUtf8(definition.name);
  // Keys come in the order keyIndexes gives; any key without a value makes the whole name fail
  // with CIM_ERR_INVALID_PARAMETER.
  for (const std::size_t index : definition.keyIndexes()) {
    const cim::PropertyDefinition& property = definition.properties[index];
    const cim::Value& value = state.values[index];
    if (value.isNull()) {
      throw OperationError(kCimErrInvalidParameter,
                           "key property " + wideToUtf8(property.name) + " has no value");
    }
    cimxml::KeyBinding key;
    key.name = wideToUtf8(property.name);
    const CIMTYPE base = cim::baseType(property.type);
    const cimxml::Value xml = xmlValueOf(value.variant(), property.type);
    if (xml.kind == cimxml::Value::Kind::kReference) {
      key.reference = xml.references;
    } else {
      // Datetime, char16 and a reference whose text did not parse as a path are written as string
      // keys; everything else that is not boolean is numeric.
      key.valueType = base == CIM_BOOLEAN ? "boolean"
                      : base == CIM_STRING || base == CIM_DATETIME || base == CIM_CHAR16 ||
                              base == CIM_REFERENCE
                          ? "string"
                          : "numeric";
      key.type = xmlTypeName(property.type);
      key.text = xml.text;
    }
    name.keys.push_back(std::move(key));
  }
  return name;
}

cim::Value valueFromXml(CIMTYPE type, const cimxml::Value& value) {
  const CIMTYPE base = cim::baseType(type);
  // NULL is accepted for every type before any other check.
  if (value.kind == cimxml::Value::Kind::kNull) return cim::Value::null();
  if (base == CIM_OBJECT) {
    throw OperationError(kCimErrNotSupported, "embedded objects are not accepted as input");
  }
  if (!cim::isArrayType(type)) {
    // A scalar reference arrives as an object name and is stored as its WMI path string.
    if (value.kind == cimxml::Value::Kind::kReference && base == CIM_REFERENCE) {
      return cim::Value::fromString(wmiPathOf(value.references.front()));
    }
    // Anything else must be plain text, parsed by the shared converter.
    if (value.kind != cimxml::Value::Kind::kScalar) mismatch(type, "expected one value");
    return scalarFromText(base, value.text);
  }
  std::vector<std::string> items;
  // A reference array becomes path texts; a plain array may have no NULL element, as one makes the
  // whole value a mismatch.
  if (value.kind == cimxml::Value::Kind::kReferenceArray && base == CIM_REFERENCE) {
    for (const cimxml::ObjectName& name : value.references) {
      items.push_back(wideToUtf8(wmiPathOf(name)));
    }
  } else if (value.kind == cimxml::Value::Kind::kArray) {
    for (const auto& item : value.items) {
      if (!item) mismatch(type, "an array element is NULL");
      items.push_back(*item);
    }
  } else {
    mismatch(type, "expected an array");
  }
  try {
    // valueFromItems builds the array value; its errors become type mismatches like the scalar
    // ones.
    return valueFromItems(type, items);
  } catch (const CommandError& error) {
    throw OperationError(kCimErrTypeMismatch, error.what());
  }
}

WideString wmiPathOf(const cimxml::ObjectName& name) {
  // Built as host, namespace, class, then keys: host srv, namespace root and cimv2, class X with
  // keys a=1 and b="s" give \\srv\root\cimv2:X.a=1,b="s".
  std::string path;
  if (!name.host.empty()) path += "\\\\" + name.host + "\\";
  for (std::size_t i = 0; i < name.namespacePath.size(); ++i) {
    path += (i == 0 ? "" : "\\") + name.namespacePath[i];
  }
  // The colon is written only with a namespace, so a bare class with one key gives X.a=1.
  if (!name.namespacePath.empty()) path += ":";
  path += name.className;
  for (std::size_t i = 0; i < name.keys.size(); ++i) {
    // A key without a name is the unnamed form Class="x".
    if (name.keys[i].name.empty()) {
      path += "=" + keyText(name.keys[i]);
      continue;
    }
    // The first key is joined with a dot and each later one with a comma.
    path += (i == 0 ? "." : ",") + name.keys[i].name + "=" + keyText(name.keys[i]);
  }
  return utf8ToWide(path);
}

std::optional<cimxml::ObjectName> objectNameOfPath(WideView path) {
  const auto parsed = cim::parseObjectPath(path);
  // Paths that do not parse, and singleton paths, give no CIM-XML object name.
  if (!parsed || parsed->singleton) return std::nullopt;
  cimxml::ObjectName name;
  const std::string ns = wideToUtf8(parsed->namespacePath);
  std::size_t start = 0;
  // Splits the namespace at backslashes, root\cimv2 giving root and cimv2; an empty namespace adds
  // no segment. For the last segment `end` is npos and substr takes the rest.
  while (!ns.empty()) {
    const std::size_t end = ns.find('\\', start);
    name.namespacePath.push_back(ns.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The host is kept only with a namespace and when it is not the local ".".
  if (!name.namespacePath.empty() && parsed->server != WIDE(".")) {
    name.host = wideToUtf8(parsed->server);
  }
  name.className = wideToUtf8(parsed->className);
  name.classPath = parsed->namesClass();
  for (const cim::PathKey& key : parsed->keys) {
    cimxml::KeyBinding binding;
    binding.name = wideToUtf8(key.name);
    binding.text = wideToUtf8(key.value);
    // Quoted values are strings, unquoted TRUE or FALSE in any case are booleans, and everything
    // else is taken as numeric.
    if (key.quoted) {
      binding.valueType = "string";
    } else if (equalsIgnoreCase(key.value, WIDE("TRUE")) ||
               equalsIgnoreCase(key.value, WIDE("FALSE"))) {
      binding.valueType = "boolean";
    } else {
      binding.valueType = "numeric";
    }
    name.keys.push_back(std::move(binding));
  }
  return name;
}

}  // namespace tessel::cimhost
