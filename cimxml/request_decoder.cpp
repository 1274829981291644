// The request decoder, element by element.
#include "cimxml/request_decoder.h"

#include <cstring>

#include <pugixml.hpp>

namespace tessel::cimxml {

namespace {

// Carries a refusal from any of the nested readers below up to decodeRequest, which catches it and
// returns a DecodeError with the same kind and message; the readers throw instead of returning a
// failure, so each reader can assume its inputs already passed their checks.
struct Invalid {
  DecodeError::Kind kind;
  std::string message;
};

// Never returns, so code after a failed check needs no guard; most refusals are of the not-valid
// kind, and only version and MULTIREQ refusals throw a different kind directly.
[[noreturn]] void invalid(const std::string& message) {
  throw Invalid{DecodeError::Kind::kNotValid, message};
}

// An exact, case-sensitive match on the whole element name: a prefixed name such as "cim:VALUE" or
// "value" does not match.
bool named(pugi::xml_node node, const char* name) {
  return std::strcmp(node.name(), name) == 0;
}

// The element children of `node`; text between them must be white space.
std::vector<pugi::xml_node> elements(pugi::xml_node node) {
  // Comments and processing instructions are skipped, and text and CDATA pieces are checked, so
  // indentation between children passes while any other character is refused.
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) {
      children.push_back(child);
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      for (const char* c = child.value(); *c != '\0'; ++c) {
        // Only space, tab, carriage return and line feed count as white space: "\n  " between two
        // children passes, "x" throws. The parser keeps white-space-only text nodes, so every
        // indentation node reaches this check.
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') {
          invalid(std::string("text inside ") + node.name());
        }
      }
    }
  }
  return children;
}

// The required attribute `name` of `node`.
std::string required(pugi::xml_node node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  // A present but empty attribute is accepted and returns "".
  if (!attribute) invalid(std::string(node.name()) + " lacks " + name);
  return attribute.value();
}

// A missing attribute reads as "", so callers cannot tell an absent attribute from an empty one.
std::string optional(pugi::xml_node node, const char* name) {
  return node.attribute(name).value();
}

// The text of an element that holds only text (VALUE, KEYVALUE, HOST).
std::string textOf(pugi::xml_node node) {
  // Joins all text and CDATA pieces in document order, with white space kept, so "a<![CDATA[b]]>c"
  // gives "abc"; comments are skipped and any child element is refused.
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      invalid(std::string("element inside ") + node.name());
    }
  }
  return text;
}

// Each NAMESPACE child adds its NAME in document order, so NAMESPACE root then NAMESPACE cimv2
// gives {"root", "cimv2"}; a path with no NAMESPACE is refused.
std::vector<std::string> namespacePath(pugi::xml_node local) {
  if (!named(local, "LOCALNAMESPACEPATH")) invalid("expected LOCALNAMESPACEPATH");
  std::vector<std::string> path;
  for (pugi::xml_node part : elements(local)) {
    if (!named(part, "NAMESPACE")) invalid("expected NAMESPACE");
    path.push_back(required(part, "NAME"));
  }
  if (path.empty()) invalid("LOCALNAMESPACEPATH names no namespace");
  return path;
}

// Declared ahead because keyBinding and objectName call each other through VALUE.REFERENCE.
ObjectName objectName(pugi::xml_node node, std::size_t depth);

KeyBinding keyBinding(pugi::xml_node node, std::size_t depth) {
  if (!named(node, "KEYBINDING")) invalid("expected KEYBINDING");
  KeyBinding key;
  key.name = required(node, "NAME");
  const auto children = elements(node);
  // Exactly one child element, either KEYVALUE or VALUE.REFERENCE.
  if (children.size() != 1) invalid("KEYBINDING holds one value");
  const pugi::xml_node value = children.front();
  if (named(value, "KEYVALUE")) {
    key.valueType = optional(value, "VALUETYPE");
    // A missing VALUETYPE, and equally an empty one, is taken as "string".
    if (key.valueType.empty()) key.valueType = "string";
    if (key.valueType != "string" && key.valueType != "boolean" && key.valueType != "numeric") {
      invalid("KEYVALUE of VALUETYPE " + key.valueType);
    }
    key.type = optional(value, "TYPE");
    key.text = textOf(value);
  } else if (named(value, "VALUE.REFERENCE")) {
    const auto targets = elements(value);
    if (targets.size() != 1) invalid("VALUE.REFERENCE holds one path");
    // The target is read one level deeper, so a chain of references inside key bindings is bounded
    // by the depth check in objectName; key.reference then holds exactly this one name.
    key.reference.push_back(objectName(targets.front(), depth + 1));
  } else {
    invalid(std::string("KEYBINDING holds ") + value.name());
  }
  return key;
}

ObjectName instanceName(pugi::xml_node node, std::size_t depth) {
  if (!named(node, "INSTANCENAME")) invalid("expected INSTANCENAME");
  ObjectName name;
  name.className = required(node, "CLASSNAME");
  // Keys are kept in document order, and an INSTANCENAME with no children gives no keys; depth is
  // passed unchanged because only a reference inside a key adds a level.
  for (pugi::xml_node key : elements(node)) name.keys.push_back(keyBinding(key, depth));
  return name;
}

// HOST and LOCALNAMESPACEPATH of a NAMESPACEPATH.
void readNamespacePath(pugi::xml_node node, ObjectName* name) {
  if (!named(node, "NAMESPACEPATH")) invalid("expected NAMESPACEPATH");
  const auto parts = elements(node);
  // Exactly two children with HOST first; namespacePath checks that the second is
  // LOCALNAMESPACEPATH.
  if (parts.size() != 2 || !named(parts[0], "HOST")) invalid("NAMESPACEPATH needs HOST");
  name->host = textOf(parts[0]);
  // Refused because appendObjectName writes a name with an empty host as a local path, so an empty
  // HOST could not be written back as it came.
  if (name->host.empty()) invalid("empty HOST");
  name->namespacePath = namespacePath(parts[1]);
}

std::string className(pugi::xml_node node) {
  if (!named(node, "CLASSNAME")) invalid("expected CLASSNAME");
  // Any child element is refused, and elements also refuses any non-white text inside CLASSNAME.
  if (!elements(node).empty()) invalid("CLASSNAME holds nothing");
  return required(node, "NAME");
}

// The name or path in a VALUE.REFERENCE, a call's target, or an argument.
ObjectName objectName(pugi::xml_node node, std::size_t depth) {
  // Callers start at 0 for a call target or an argument and at 1 inside a value, and each
  // reference in a key binding adds 1. With kMaxReferenceDepth at 8, a depth-0 target may nest
  // eight references and the ninth throws.
  if (depth > kMaxReferenceDepth) invalid("references nested too deeply");
  // Read before the name tests, so non-white text inside the node is refused whatever form it has.
  const auto parts = elements(node);
  ObjectName name;
  // The bare INSTANCENAME and CLASSNAME forms carry no namespace or host; classPath marks the
  // class forms for appendObjectName and the callers.
  if (named(node, "INSTANCENAME")) return instanceName(node, depth);
  if (named(node, "CLASSNAME")) {
    name.className = className(node);
    name.classPath = true;
    return name;
  }
  const bool instance = named(node, "INSTANCEPATH") || named(node, "LOCALINSTANCEPATH");
  const bool klass = named(node, "CLASSPATH") || named(node, "LOCALCLASSPATH");
  // Each of the four path forms needs exactly two children: the namespace part, then the name.
  if ((!instance && !klass) || parts.size() != 2) {
    invalid(std::string("expected an object path, not ") + node.name());
  }
  // The full forms wrap the namespace in NAMESPACEPATH with HOST, while the local forms carry
  // LOCALNAMESPACEPATH directly.
  if (named(node, "INSTANCEPATH") || named(node, "CLASSPATH")) {
    readNamespacePath(parts[0], &name);
  } else {
    name.namespacePath = namespacePath(parts[0]);
  }
  if (instance) {
    // Only the class name and keys are moved over, because assigning the whole name would replace
    // the namespace and host just read with the empty ones of a bare INSTANCENAME.
    ObjectName local = instanceName(parts[1], depth);
    name.className = std::move(local.className);
    name.keys = std::move(local.keys);
  } else {
    name.className = className(parts[1]);
    name.classPath = true;
  }
  return name;
}

// VALUE, VALUE.ARRAY, VALUE.REFERENCE or VALUE.REFARRAY.
Value value(pugi::xml_node node) {
  // The text is kept verbatim, surrounding white space included, and an empty VALUE gives an empty
  // string rather than null.
  if (named(node, "VALUE")) return Value::scalar(textOf(node));
  if (named(node, "VALUE.ARRAY")) {
    Value array;
    array.kind = Value::Kind::kArray;
    for (pugi::xml_node item : elements(node)) {
      if (named(item, "VALUE")) {
        // Array positions are kept, so VALUE 1, VALUE.NULL, VALUE 3 gives {"1", nullopt, "3"}.
        array.items.emplace_back(textOf(item));
      } else if (named(item, "VALUE.NULL")) {
        // VALUE.NULL must hold no element and no text, not even white space, because textOf
        // returns the white space too.
        if (!elements(item).empty() || !textOf(item).empty()) invalid("VALUE.NULL holds nothing");
        array.items.emplace_back(std::nullopt);
      } else {
        invalid(std::string("VALUE.ARRAY holds ") + item.name());
      }
    }
    return array;
  }
  if (named(node, "VALUE.REFERENCE")) {
    const auto targets = elements(node);
    if (targets.size() != 1) invalid("VALUE.REFERENCE holds one path");
    // Values start at depth 1, one level below a call target at 0.
    return Value::reference(objectName(targets.front(), 1));
  }
  if (named(node, "VALUE.REFARRAY")) {
    Value array;
    array.kind = Value::Kind::kReferenceArray;
    for (pugi::xml_node item : elements(node)) {
      if (!named(item, "VALUE.REFERENCE")) invalid("VALUE.REFARRAY holds VALUE.REFERENCE");
      const auto targets = elements(item);
      if (targets.size() != 1) invalid("VALUE.REFERENCE holds one path");
      array.references.push_back(objectName(targets.front(), 1));
    }
    return array;
  }
  // Reached only by an unknown element name; invalid never returns, so no return statement
  // follows.
  invalid(std::string("expected a value, not ") + node.name());
}

// The four names value accepts; readArgumentContent uses this test to send such content to value.
bool isValueElement(pugi::xml_node node) {
  return named(node, "VALUE") || named(node, "VALUE.ARRAY") || named(node, "VALUE.REFERENCE") ||
         named(node, "VALUE.REFARRAY");
}

Property property(pugi::xml_node node) {
  Property result;
  result.name = required(node, "NAME");
  std::vector<pugi::xml_node> children = elements(node);
  pugi::xml_node content;
  // Qualifiers are skipped in any position, and a second non-qualifier child is refused.
  for (pugi::xml_node child : children) {
    if (named(child, "QUALIFIER")) continue;  // qualifiers of a sent instance are not kept
    if (content) invalid(std::string(node.name()) + " holds one value");
    content = child;
  }
  const char* expected = "VALUE";
  if (named(node, "PROPERTY")) {
    result.shape = Property::Shape::kScalar;
    result.type = required(node, "TYPE");
    result.embeddedObject = optional(node, "EmbeddedObject");
  } else if (named(node, "PROPERTY.ARRAY")) {
    result.shape = Property::Shape::kArray;
    result.type = required(node, "TYPE");
    result.embeddedObject = optional(node, "EmbeddedObject");
    expected = "VALUE.ARRAY";
  } else {
    result.shape = Property::Shape::kReference;
    result.referenceClass = optional(node, "REFERENCECLASS");
    expected = "VALUE.REFERENCE";
  }
  // With no value child, result.value keeps its default-constructed state.
  if (content) {
    // The value element must match the property form, so a PROPERTY holding VALUE.ARRAY is
    // refused.
    if (!named(content, expected)) invalid(std::string(node.name()) + " holds " + content.name());
    result.value = value(content);
  }
  return result;
}

Instance instance(pugi::xml_node node) {
  if (!named(node, "INSTANCE")) invalid("expected INSTANCE");
  Instance result;
  // Properties are kept in document order, and qualifiers on the instance are skipped.
  result.className = required(node, "CLASSNAME");
  for (pugi::xml_node child : elements(node)) {
    if (named(child, "QUALIFIER")) continue;
    if (!named(child, "PROPERTY") && !named(child, "PROPERTY.ARRAY") &&
        !named(child, "PROPERTY.REFERENCE")) {
      invalid(std::string("INSTANCE holds ") + child.name());
    }
    result.properties.push_back(property(child));
  }
  return result;
}

// The content of an IPARAMVALUE or PARAMVALUE.
void readArgumentContent(pugi::xml_node node, Argument* argument) {
  const auto children = elements(node);
  // A parameter with no content leaves the argument's kind and content as they were, which for a
  // freshly built Argument are its defaults.
  if (children.empty()) return;
  if (children.size() > 1) invalid(std::string(node.name()) + " holds one value");
  const pugi::xml_node content = children.front();
  if (isValueElement(content)) {
    argument->kind = Argument::Kind::kValue;
    argument->value = value(content);
  } else if (named(content, "CLASSNAME")) {
    argument->kind = Argument::Kind::kClassName;
    // Stored as a class-form name with no namespace, just as a bare CLASSNAME reads in objectName.
    argument->objectName.className = className(content);
    argument->objectName.classPath = true;
  } else if (named(content, "INSTANCENAME")) {
    argument->kind = Argument::Kind::kInstanceName;
    argument->objectName = instanceName(content, 0);
  } else if (named(content, "INSTANCE")) {
    argument->kind = Argument::Kind::kInstance;
    argument->instance = instance(content);
  } else if (named(content, "VALUE.NAMEDINSTANCE")) {
    // The two parts must come as INSTANCENAME, then INSTANCE; each reader refuses the wrong
    // element.
    const auto parts = elements(content);
    if (parts.size() != 2) invalid("VALUE.NAMEDINSTANCE holds a name and an instance");
    argument->kind = Argument::Kind::kNamedInstance;
    argument->objectName = instanceName(parts[0], 0);
    argument->instance = instance(parts[1]);
  } else if (named(content, "CLASS") || named(content, "QUALIFIER.DECLARATION")) {
    // Arguments of the class and qualifier operations, which are not
    // offered: the operation answers that it is not supported.
  } else {
    invalid(std::string(node.name()) + " holds " + content.name());
  }
}

void addArgument(Request* request, Argument argument) {
  // A name given twice refuses the whole request, so each name appears at most once in arguments.
  if (request->argument(argument.name) != nullptr) {
    invalid("parameter " + argument.name + " given twice");
  }
  request->arguments.push_back(std::move(argument));
}

Request request(const pugi::xml_document& document) {
  const pugi::xml_node cim = document.document_element();
  if (!named(cim, "CIM")) invalid("the document is no CIM element");
  const std::string cimVersion = required(cim, "CIMVERSION");
  // DTDVERSION must be present, though its value is not checked.
  required(cim, "DTDVERSION");
  // A prefix test: "2.0" and "2.6" pass, while "3.0" and "2" fail with kUnsupportedVersion rather
  // than kNotValid. It runs before the message is read, so a bad version is reported even if the
  // rest is malformed.
  if (cimVersion.rfind("2.", 0) != 0) {
    throw Invalid{DecodeError::Kind::kUnsupportedVersion, "CIMVERSION " + cimVersion};
  }
  const auto messages = elements(cim);
  if (messages.size() != 1 || !named(messages[0], "MESSAGE")) invalid("CIM holds one MESSAGE");
  const pugi::xml_node message = messages[0];
  Request result;
  result.messageId = required(message, "ID");
  result.protocolVersion = required(message, "PROTOCOLVERSION");
  if (result.protocolVersion.rfind("1.", 0) != 0) {
    throw Invalid{DecodeError::Kind::kUnsupportedVersion,
                  "PROTOCOLVERSION " + result.protocolVersion};
  }
  const auto bodies = elements(message);
  if (bodies.size() != 1) invalid("MESSAGE holds one request");
  // MULTIREQ gets its own kind, so the answer can name it as unsupported rather than as not valid.
  if (named(bodies[0], "MULTIREQ")) {
    throw Invalid{DecodeError::Kind::kMultipleRequests, "MULTIREQ"};
  }
  if (!named(bodies[0], "SIMPLEREQ")) invalid("expected SIMPLEREQ");
  const auto calls = elements(bodies[0]);
  if (calls.size() != 1) invalid("SIMPLEREQ holds one call");
  const pugi::xml_node call = calls[0];
  result.method = required(call, "NAME");
  const auto parts = elements(call);
  // Guarantees that parts[0] below exists.
  if (parts.empty()) invalid("the call names no target");
  if (named(call, "IMETHODCALL")) {
    result.intrinsic = true;
    // The first child of IMETHODCALL must be LOCALNAMESPACEPATH, and each following child is one
    // IPARAMVALUE.
    result.namespacePath = namespacePath(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (!named(parts[i], "IPARAMVALUE")) invalid("expected IPARAMVALUE");
      Argument argument;
      argument.name = required(parts[i], "NAME");
      readArgumentContent(parts[i], &argument);
      addArgument(&result, std::move(argument));
    }
  } else if (named(call, "METHODCALL")) {
    result.intrinsic = false;
    // objectName would also take the full paths and bare names, so the target of METHODCALL is
    // narrowed to the two local forms here.
    if (!named(parts[0], "LOCALINSTANCEPATH") && !named(parts[0], "LOCALCLASSPATH")) {
      invalid("METHODCALL needs LOCALINSTANCEPATH or LOCALCLASSPATH");
    }
    result.target = objectName(parts[0], 0);
    // Copied so that intrinsic and extrinsic requests both carry namespacePath.
    result.namespacePath = result.target.namespacePath;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (!named(parts[i], "PARAMVALUE")) invalid("expected PARAMVALUE");
      Argument argument;
      argument.name = required(parts[i], "NAME");
      // PARAMTYPE and EmbeddedObject are read only on PARAMVALUE; a missing one stays empty.
      argument.paramType = optional(parts[i], "PARAMTYPE");
      argument.embeddedObject = optional(parts[i], "EmbeddedObject");
      readArgumentContent(parts[i], &argument);
      addArgument(&result, std::move(argument));
    }
  } else {
    invalid(std::string("expected IMETHODCALL or METHODCALL, not ") + call.name());
  }
  return result;
}

}  // namespace

std::variant<Request, DecodeError> decodeRequest(std::string_view body) {
  pugi::xml_document document;
  // White space inside values is kept; no document type is read, so no
  // entity of the sender's is expanded.
  const pugi::xml_parse_result parsed = document.load_buffer(
      body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  // The parser's description is reported with the byte offset where parsing stopped, such as "...
  // at offset 42".
  if (!parsed) {
    return DecodeError{
        DecodeError::Kind::kNotWellFormed,
        std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset)};
  }
  // Only Invalid is turned into a DecodeError, and any other exception passes to the caller.
  try {
    return request(document);
  } catch (const Invalid& error) {
    return DecodeError{error.kind, error.message};
  }
}

}  // namespace tessel::cimxml
