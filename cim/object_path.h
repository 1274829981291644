// The object manager's own reading and writing of WMI object paths:
//
//   \\SERVER\root\cimv2:Class.KeyA="text",KeyB=42
//   root\cimv2:Class.Key="x"    Class.Key="x"    Class="x"    Class=@    Class
//
// Forward slashes may stand for the backslashes before the colon.  Quoted
// key values escape a double quote and a backslash with a backslash; other
// values are numbers or TRUE/FALSE.  This is independent of the system's own
// path type, so that tests check one against the other.
#pragma once

#include <optional>
#include <vector>

#include "cim/class_definition.h"
#include "platform/platform.h"

namespace tessel::cim {

struct PathKey {
  WideString name;   // empty for the unnamed form Class="x"
  WideString value;  // unescaped
  bool quoted = false;
};

struct ParsedPath {
  WideString server;
  WideString namespacePath;  // elements joined by backslashes
  WideString className;
  std::vector<PathKey> keys;
  bool singleton = false;  // Class=@

  // A path naming a class rather than an instance.
  bool namesClass() const noexcept { return keys.empty() && !singleton; }
};

// The parts of `text`; nothing when `text` is not a well-formed path (empty,
// a class name that is not an identifier, an unterminated quote, a missing
// "=", a repeated key name, text after the last value).
std::optional<ParsedPath> parseObjectPath(WideView text);

// Whether `name` is a CIM identifier: a letter or "_" first, then letters,
// digits and "_" (ASCII only, as the object manager's names are).
bool isIdentifier(WideView name) noexcept;

// The key value `value` of `property` as it stands in a path: strings,
// date-times and references quoted and escaped, numbers in decimal (unsigned
// types unsigned), booleans TRUE or FALSE.
WideString formatKeyValue(const PropertyDefinition& property, const Value& value);

// The relative path of an instance of `definition` with property values
// `values` (Class.Key="v" with the keys in name order, Class=@ for a
// singleton); nothing when a key has no value or the class has no keys.
std::optional<WideString> relativePath(const ClassDefinition& definition,
                                       const std::vector<Value>& values);

// `\\server\namespace:relative`.
WideString fullPath(WideView server, WideView namespacePath, WideView relative);

// `text` with a backslash before every backslash and double quote.
WideString escapeQuoted(WideView text);

}  // namespace tessel::cim
