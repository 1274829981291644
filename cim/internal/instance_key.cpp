// Normalised instance keys, and key values read from object paths.
#include "cim/internal/instance_key.h"

#include <algorithm>

#include "cim/cim_types.h"
#include "cim/status.h"

namespace tessel::cim {

namespace {

// Besides the word TRUE (in any letter case), "1" is accepted; isFalseWord likewise accepts "0".
bool isTrueWord(WideView text) {
  return equalsIgnoreCase(text, WIDE("TRUE")) || text == WIDE("1");
}
bool isFalseWord(WideView text) {
  return equalsIgnoreCase(text, WIDE("FALSE")) || text == WIDE("0");
}

// References are normalised as paths. 64-bit values are held as text and rewritten in the decimal
// form std::to_string gives their parsed value, so different written forms of one number agree.
// Text that does not parse is only case-folded.
WideString normaliseValue(const PropertyDefinition& property, const Value& value) {
  const CIMTYPE base = baseType(property.type);
  if (base == CIM_REFERENCE) return normaliseReference(value.asString().value_or(WideString()));
  if (base == CIM_SINT64 || base == CIM_UINT64) {
    const WideString text = value.asString().value_or(WideString());
    if (base == CIM_SINT64) {
      if (auto v = parseSint64(text)) return widen(std::to_string(*v));
    } else if (auto v = parseUint64(text)) {
      return widen(std::to_string(*v));
    }
    return lowerCaseAscii(text);
  }
  // Every other type goes through formatKeyValue and is then case-folded.
  return lowerCaseAscii(formatKeyValue(property, value));
}

}  // namespace

// Key values are themselves normalised as references, and keys are sorted by lower-cased name, so
// keys written as B and a come out in the order a, then b.
WideString normaliseReference(WideView text) {
  const auto path = parseObjectPath(text);
  if (!path) return lowerCaseAscii(text);
  WideString normal = lowerCaseAscii(path->className);
  // A singleton path becomes the folded class name followed by "=@".
  if (path->singleton) return normal + widen("=@");
  std::vector<std::pair<WideString, WideString>> keys;
  for (const PathKey& key : path->keys) {
    keys.emplace_back(lowerCaseAscii(key.name), normaliseReference(key.value));
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    normal += i == 0 ? '.' : ',';
    normal += keys[i].first;
    normal += '=';
    normal += keys[i].second;
  }
  return normal;
}

std::optional<WideString> instanceKey(const ClassDefinition& definition,
                                      const std::vector<Value>& values) {
  // A singleton gets "@" whatever its values are.
  if (definition.isSingleton()) return widen("@");
  std::vector<std::pair<WideString, WideString>> keys;
  for (std::size_t index : definition.keyIndexes()) {
    // A missing or null key value gives no key at all. A class with no keys gives none either,
    // through the empty check below.
    if (index >= values.size() || values[index].isNull()) return std::nullopt;
    const PropertyDefinition& property = definition.properties[index];
    keys.emplace_back(lowerCaseAscii(property.name), normaliseValue(property, values[index]));
  }
  if (keys.empty()) return std::nullopt;
  // Sorting by lower-cased name makes the text independent of property order: keys Name and Id
  // give text of the form id=…,name=….
  std::sort(keys.begin(), keys.end());
  WideString key;
  for (const auto& [name, value] : keys) {
    if (!key.empty()) key += ',';
    key += name;
    key += '=';
    key += value;
  }
  return key;
}

std::optional<Value> keyValueFromText(const PropertyDefinition& property, WideView text,
                                      bool quoted) {
  const CIMTYPE base = baseType(property.type);
  // An array property never converts to a key value.
  if (isArrayType(property.type)) return std::nullopt;
  switch (base) {
    case CIM_STRING:
    case CIM_DATETIME:
    case CIM_REFERENCE:
      // String, datetime and reference keys convert only when the path quoted them.
      if (!quoted) return std::nullopt;
      return Value::fromString(text);
    case CIM_BOOLEAN:
      if (isTrueWord(text)) return Value::fromBool(true);
      if (isFalseWord(text)) return Value::fromBool(false);
      return std::nullopt;
    case CIM_SINT64:
      if (!parseSint64(text)) return std::nullopt;
      // The value is stored as text: the std::to_string of the parsed number.
      return Value::fromString(widen(std::to_string(*parseSint64(text))));
    case CIM_UINT64:
      if (!parseUint64(text)) return std::nullopt;
      return Value::fromString(widen(std::to_string(*parseUint64(text))));
    default:
      break;
  }
  // All remaining types are parsed as a signed 64-bit number and then range-checked against their
  // type.
  const auto number = parseSint64(text);
  if (!number) return std::nullopt;
  const LONGLONG n = *number;
  switch (base) {
    case CIM_SINT8:
      if (n < -128 || n > 127) return std::nullopt;
      // SINT8 is held as an I2 value limited to -128..127, so 200 is rejected.
      return Value::fromI2(static_cast<SHORT>(n));
    case CIM_UINT8:
      if (n < 0 || n > 255) return std::nullopt;
      return Value::fromUI1(static_cast<BYTE>(n));
    case CIM_SINT16:
      if (n < -32768 || n > 32767) return std::nullopt;
      return Value::fromI2(static_cast<SHORT>(n));
    case CIM_CHAR16:
    case CIM_UINT16:
      if (n < 0 || n > 65535) return std::nullopt;
      // CHAR16 keeps its 16-bit pattern in an I2, so 65535 is stored as SHORT -1; UINT16 is held
      // in an I4.
      return base == CIM_CHAR16 ? Value::fromI2(static_cast<SHORT>(static_cast<USHORT>(n)))
                                : Value::fromI4(static_cast<LONG>(n));
    case CIM_SINT32:
      if (n < -2147483647LL - 1 || n > 2147483647LL) return std::nullopt;
      return Value::fromI4(static_cast<LONG>(n));
    case CIM_UINT32:
      if (n < 0 || n > 4294967295LL) return std::nullopt;
      // UINT32 keeps its bit pattern in an I4, so 4294967295 is stored as -1.
      return Value::fromI4(static_cast<LONG>(static_cast<ULONG>(n)));
    default:
      return std::nullopt;
  }
}

HRESULT keyValuesFromPath(const ClassDefinition& definition, const ParsedPath& path,
                          std::vector<Value>* values) {
  // The values are reset to all nulls first, so even on failure the output has one null per
  // property.
  values->assign(definition.properties.size(), Value::null());
  if (definition.isSingleton()) {
    return path.singleton ? S_OK : status(WBEM_E_INVALID_OBJECT_PATH);
  }
  if (path.singleton) return status(WBEM_E_INVALID_OBJECT_PATH);
  const std::vector<std::size_t> keys = definition.keyIndexes();
  // The path must give exactly as many keys as the class has.
  if (keys.empty() || keys.size() != path.keys.size()) return status(WBEM_E_INVALID_OBJECT_PATH);
  for (const PathKey& key : path.keys) {
    int index = -1;
    if (key.name.empty()) {
      // An unnamed key, as in a path written Class=5, is allowed only when the class has exactly
      // one key.
      if (keys.size() != 1) return status(WBEM_E_INVALID_OBJECT_PATH);
      index = static_cast<int>(keys.front());
    } else {
      index = definition.findProperty(key.name);
    }
    // A named key must be a key property of the class.
    if (index < 0 || !definition.properties[static_cast<std::size_t>(index)].isKey()) {
      return status(WBEM_E_INVALID_OBJECT_PATH);
    }
    const auto value = keyValueFromText(definition.properties[static_cast<std::size_t>(index)],
                                        key.value, key.quoted);
    if (!value) return status(WBEM_E_INVALID_OBJECT_PATH);
    (*values)[static_cast<std::size_t>(index)] = *value;
  }
  return S_OK;
}

}  // namespace tessel::cim
