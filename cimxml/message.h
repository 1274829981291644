// The pieces of a CIM-XML operation message as plain data: object names,
// values, instances, classes, and one operation request.  The decoder fills
// them from a request's XML, the encoders write them back; nothing here
// knows the object manager, so the codec can be tested (and fuzzed) alone.
//
// Names are kept as sent (UTF-8); values are kept as their CIM-XML text, so
// that a value's meaning is decided where its property's type is known.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel::cimxml {

struct KeyBinding;

// An instance name (INSTANCENAME), or a class name when `keys` is empty and
// `classPath` is set; with a namespace (LOCALINSTANCEPATH, INSTANCEPATH)
// when `namespacePath` is not empty, and a host (INSTANCEPATH) when `host`
// is not empty.  Also the target of a reference value.
struct ObjectName {
  std::string host;
  std::vector<std::string> namespacePath;  // "root", "cimv2"
  std::string className;
  std::vector<KeyBinding> keys;
  bool classPath = false;  // names the class itself (CLASSPATH, LOCALCLASSPATH, CLASSNAME)

  bool operator==(const ObjectName&) const;
};

// One key of an instance name: a typed text (KEYVALUE) or a reference
// (VALUE.REFERENCE, one element in `reference`).
struct KeyBinding {
  std::string name;
  std::string valueType;  // "string", "boolean" or "numeric"
  std::string type;       // the optional CIM type (TYPE), e.g. "uint32"
  std::string text;
  std::vector<ObjectName> reference;

  bool operator==(const KeyBinding&) const = default;
};

// What a VALUE-like element holds.
struct Value {
  enum class Kind { kNull, kScalar, kArray, kReference, kReferenceArray };
  Kind kind = Kind::kNull;
  std::string text;                               // kScalar
  std::vector<std::optional<std::string>> items;  // kArray: nothing for VALUE.NULL
  std::vector<ObjectName> references;             // kReference (one), kReferenceArray

  static Value null() { return {}; }
  static Value scalar(std::string text) { return {Kind::kScalar, std::move(text), {}, {}}; }
  static Value reference(ObjectName name) { return {Kind::kReference, {}, {}, {std::move(name)}}; }
  bool operator==(const Value&) const = default;
};

// A qualifier with its value and flavours.
struct Qualifier {
  std::string name;
  std::string type;  // CIM type keyword
  Value value;       // kScalar or kArray
  bool propagated = false;
  bool overridable = true;
  bool toSubclass = true;
  bool toInstance = false;
  bool translatable = false;

  bool operator==(const Qualifier&) const = default;
};

// A property of an instance or class: PROPERTY (scalar), PROPERTY.ARRAY
// or PROPERTY.REFERENCE.
struct Property {
  enum class Shape { kScalar, kArray, kReference };
  std::string name;
  Shape shape = Shape::kScalar;
  std::string type;            // CIM type keyword; empty for references
  std::string referenceClass;  // PROPERTY.REFERENCE's REFERENCECLASS
  std::string embeddedObject;  // "object" or "instance" for embedded objects
  std::string classOrigin;     // written only when asked for
  bool propagated = false;
  std::vector<Qualifier> qualifiers;
  Value value;

  bool operator==(const Property&) const = default;
};

struct Instance {
  std::string className;
  std::vector<Qualifier> qualifiers;
  std::vector<Property> properties;

  bool operator==(const Instance&) const = default;
};

struct Parameter {
  enum class Shape { kScalar, kArray, kReference, kReferenceArray };
  std::string name;
  Shape shape = Shape::kScalar;
  std::string type;            // CIM type keyword; empty for references
  std::string referenceClass;  // for references
  std::vector<Qualifier> qualifiers;
};

struct Method {
  std::string name;
  std::string type;  // the return type; empty for none
  std::string classOrigin;
  bool propagated = false;
  std::vector<Qualifier> qualifiers;
  std::vector<Parameter> parameters;
};

struct Class {
  std::string name;
  std::string superclass;
  std::vector<Qualifier> qualifiers;
  std::vector<Property> properties;
  std::vector<Method> methods;
};

// One parameter of a call: IPARAMVALUE of an intrinsic method, PARAMVALUE
// of an extrinsic one.
struct Argument {
  enum class Kind { kNull, kValue, kClassName, kInstanceName, kInstance, kNamedInstance };
  std::string name;
  std::string paramType;       // PARAMVALUE's PARAMTYPE, if given
  std::string embeddedObject;  // PARAMVALUE's EmbeddedObject, if given
  Kind kind = Kind::kNull;
  Value value;            // kValue
  ObjectName objectName;  // kClassName, kInstanceName, kNamedInstance
  Instance instance;      // kInstance, kNamedInstance

  bool operator==(const Argument&) const = default;
};

// One simple request: an intrinsic method on a namespace, or an extrinsic
// method on an instance or class.
struct Request {
  std::string messageId;
  std::string protocolVersion = "1.0";
  bool intrinsic = true;
  std::string method;
  std::vector<std::string> namespacePath;  // intrinsic: the target namespace
  ObjectName target;                       // extrinsic: the instance or class, namespace included
  std::vector<Argument> arguments;

  // The argument `name` (compared without regard to case), or null.
  const Argument* argument(const std::string& name) const;
  bool operator==(const Request&) const = default;
};

// Whether two names are equal ignoring the case of ASCII letters, as CIM
// names compare.
bool sameName(const std::string& a, const std::string& b);

}  // namespace tessel::cimxml
