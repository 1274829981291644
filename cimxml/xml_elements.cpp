// CIM-XML elements of the message pieces.
#include "cimxml/xml_elements.h"

#include <sstream>

namespace tessel::cimxml {

namespace {

void setFlag(pugi::xml_node node, const char* name, bool value) {
  // The flag is written as the literal text "true" or "false".
  node.append_attribute(name) = value ? "true" : "false";
}

void appendKeyBinding(pugi::xml_node parent, const KeyBinding& key) {
  pugi::xml_node binding = parent.append_child("KEYBINDING");
  binding.append_attribute("NAME") = key.name.c_str();
  // A key with a reference writes only VALUE.REFERENCE of its first reference; its text, valueType
  // and type are then not written.
  if (!key.reference.empty()) {
    pugi::xml_node reference = binding.append_child("VALUE.REFERENCE");
    appendObjectName(reference, key.reference.front());
    return;
  }
  pugi::xml_node value = binding.append_child("KEYVALUE");
  // An empty valueType is left out, which the decoder reads back as "string".
  if (!key.valueType.empty()) value.append_attribute("VALUETYPE") = key.valueType.c_str();
  if (!key.type.empty()) value.append_attribute("TYPE") = key.type.c_str();
  value.text().set(key.text.c_str());
}

void appendInstanceName(pugi::xml_node parent, const ObjectName& name) {
  pugi::xml_node element = parent.append_child("INSTANCENAME");
  element.append_attribute("CLASSNAME") = name.className.c_str();
  // Writes only the class name and keys; the name's namespace and host are left to
  // appendObjectName.
  for (const KeyBinding& key : name.keys) appendKeyBinding(element, key);
}

void appendClassName(pugi::xml_node parent, const std::string& name) {
  parent.append_child("CLASSNAME").append_attribute("NAME") = name.c_str();
}

// The reference targets of a VALUE.REFERENCE: the element names its target
// with as much of the path as the name carries.
void appendReference(pugi::xml_node parent, const ObjectName& name) {
  appendObjectName(parent.append_child("VALUE.REFERENCE"), name);
}

void appendTextValue(pugi::xml_node parent, const std::string& text) {
  // An empty string still writes an empty VALUE, unlike null, for which appendValue writes no
  // element.
  parent.append_child("VALUE").text().set(text.c_str());
}

}  // namespace

void appendNamespacePath(pugi::xml_node parent, const std::vector<std::string>& path) {
  pugi::xml_node local = parent.append_child("LOCALNAMESPACEPATH");
  // One NAMESPACE per part in order; an empty path gives a LOCALNAMESPACEPATH with no children.
  for (const std::string& part : path) {
    local.append_child("NAMESPACE").append_attribute("NAME") = part.c_str();
  }
}

namespace {

// The namespace of `name` inside `path`: NAMESPACEPATH with the host for a
// remote name, LOCALNAMESPACEPATH alone otherwise.
void appendNamespaceOf(pugi::xml_node path, const ObjectName& name, bool remote) {
  if (!remote) {
    appendNamespacePath(path, name.namespacePath);
    return;
  }
  // HOST comes before LOCALNAMESPACEPATH, the order readNamespacePath reads.
  pugi::xml_node ns = path.append_child("NAMESPACEPATH");
  ns.append_child("HOST").text().set(name.host.c_str());
  appendNamespacePath(ns, name.namespacePath);
}

}  // namespace

void appendObjectName(pugi::xml_node parent, const ObjectName& name) {
  // The form is chosen from what is set. With no namespace, a bare CLASSNAME or INSTANCENAME is
  // written and any host is ignored. With a namespace but no host, LOCALCLASSPATH or
  // LOCALINSTANCEPATH is written. With both, CLASSPATH or INSTANCEPATH. For example, namespace
  // {"root", "cimv2"} with host "h" writes INSTANCEPATH holding NAMESPACEPATH and INSTANCENAME.
  const bool local = !name.namespacePath.empty();
  const bool remote = local && !name.host.empty();
  if (name.classPath) {
    if (!local) {
      appendClassName(parent, name.className);
      return;
    }
    pugi::xml_node path = parent.append_child(remote ? "CLASSPATH" : "LOCALCLASSPATH");
    appendNamespaceOf(path, name, remote);
    appendClassName(path, name.className);
    return;
  }
  if (!local) {
    appendInstanceName(parent, name);
    return;
  }
  pugi::xml_node path = parent.append_child(remote ? "INSTANCEPATH" : "LOCALINSTANCEPATH");
  appendNamespaceOf(path, name, remote);
  appendInstanceName(path, name);
}

void appendValue(pugi::xml_node parent, const Value& value) {
  switch (value.kind) {
    // A null value writes nothing, so the parent stays empty.
    case Value::Kind::kNull:
      return;
    case Value::Kind::kScalar:
      appendTextValue(parent, value.text);
      return;
    case Value::Kind::kArray: {
      pugi::xml_node array = parent.append_child("VALUE.ARRAY");
      for (const auto& item : value.items) {
        if (item) {
          appendTextValue(array, *item);
        } else {
          // An absent item keeps its position as VALUE.NULL, the reverse of the decoder's nullopt.
          array.append_child("VALUE.NULL");
        }
      }
      return;
    }
    case Value::Kind::kReference:
      // A single reference writes only the first name; an empty list writes nothing.
      if (!value.references.empty()) appendReference(parent, value.references.front());
      return;
    case Value::Kind::kReferenceArray: {
      pugi::xml_node array = parent.append_child("VALUE.REFARRAY");
      for (const ObjectName& name : value.references) appendReference(array, name);
      return;
    }
  }
}

// Each flag is written only when it differs from the value its absence stands for: PROPAGATED
// false, OVERRIDABLE true, TOSUBCLASS true, TOINSTANCE false, TRANSLATABLE false.
void appendQualifier(pugi::xml_node parent, const Qualifier& qualifier) {
  pugi::xml_node element = parent.append_child("QUALIFIER");
  element.append_attribute("NAME") = qualifier.name.c_str();
  element.append_attribute("TYPE") = qualifier.type.c_str();
  if (qualifier.propagated) setFlag(element, "PROPAGATED", true);
  if (!qualifier.overridable) setFlag(element, "OVERRIDABLE", false);
  if (!qualifier.toSubclass) setFlag(element, "TOSUBCLASS", false);
  if (qualifier.toInstance) setFlag(element, "TOINSTANCE", true);
  if (qualifier.translatable) setFlag(element, "TRANSLATABLE", true);
  appendValue(element, qualifier.value);
}

void appendProperty(pugi::xml_node parent, const Property& property) {
  // Any shape other than array or reference is written as PROPERTY.
  const char* element = property.shape == Property::Shape::kArray       ? "PROPERTY.ARRAY"
                        : property.shape == Property::Shape::kReference ? "PROPERTY.REFERENCE"
                                                                        : "PROPERTY";
  pugi::xml_node node = parent.append_child(element);
  node.append_attribute("NAME") = property.name.c_str();
  // Reference properties carry REFERENCECLASS, only when set, instead of TYPE; the other forms
  // always get TYPE, even an empty one.
  if (property.shape == Property::Shape::kReference) {
    if (!property.referenceClass.empty()) {
      node.append_attribute("REFERENCECLASS") = property.referenceClass.c_str();
    }
  } else {
    node.append_attribute("TYPE") = property.type.c_str();
  }
  if (!property.classOrigin.empty()) {
    node.append_attribute("CLASSORIGIN") = property.classOrigin.c_str();
  }
  if (property.propagated) setFlag(node, "PROPAGATED", true);
  if (!property.embeddedObject.empty()) {
    node.append_attribute("EmbeddedObject") = property.embeddedObject.c_str();
  }
  // Qualifiers come before the value element; the decoder skips QUALIFIER children in any
  // position.
  for (const Qualifier& qualifier : property.qualifiers) appendQualifier(node, qualifier);
  appendValue(node, property.value);
}

void appendInstance(pugi::xml_node parent, const Instance& instance) {
  pugi::xml_node node = parent.append_child("INSTANCE");
  node.append_attribute("CLASSNAME") = instance.className.c_str();
  for (const Qualifier& qualifier : instance.qualifiers) appendQualifier(node, qualifier);
  for (const Property& property : instance.properties) appendProperty(node, property);
}

void appendClass(pugi::xml_node parent, const Class& definition) {
  // Qualifiers come first, then properties, then methods, each in stored order.
  pugi::xml_node node = parent.append_child("CLASS");
  node.append_attribute("NAME") = definition.name.c_str();
  if (!definition.superclass.empty()) {
    node.append_attribute("SUPERCLASS") = definition.superclass.c_str();
  }
  for (const Qualifier& qualifier : definition.qualifiers) appendQualifier(node, qualifier);
  for (const Property& property : definition.properties) appendProperty(node, property);
  for (const Method& method : definition.methods) {
    pugi::xml_node element = node.append_child("METHOD");
    element.append_attribute("NAME") = method.name.c_str();
    if (!method.type.empty()) element.append_attribute("TYPE") = method.type.c_str();
    if (!method.classOrigin.empty()) {
      element.append_attribute("CLASSORIGIN") = method.classOrigin.c_str();
    }
    if (method.propagated) setFlag(element, "PROPAGATED", true);
    for (const Qualifier& qualifier : method.qualifiers) appendQualifier(element, qualifier);
    for (const Parameter& parameter : method.parameters) {
      // The element name follows the parameter shape, and PARAMETER is the scalar name.
      const char* name = "PARAMETER";
      switch (parameter.shape) {
        case Parameter::Shape::kScalar:
          break;
        case Parameter::Shape::kArray:
          name = "PARAMETER.ARRAY";
          break;
        case Parameter::Shape::kReference:
          name = "PARAMETER.REFERENCE";
          break;
        case Parameter::Shape::kReferenceArray:
          name = "PARAMETER.REFARRAY";
          break;
      }
      pugi::xml_node p = element.append_child(name);
      p.append_attribute("NAME") = parameter.name.c_str();
      const bool reference = parameter.shape == Parameter::Shape::kReference ||
                             parameter.shape == Parameter::Shape::kReferenceArray;
      // Both reference shapes write REFERENCECLASS only when it is set, and the others always
      // write TYPE.
      if (reference) {
        if (!parameter.referenceClass.empty()) {
          p.append_attribute("REFERENCECLASS") = parameter.referenceClass.c_str();
        }
      } else {
        p.append_attribute("TYPE") = parameter.type.c_str();
      }
      for (const Qualifier& qualifier : parameter.qualifiers) appendQualifier(p, qualifier);
    }
  }
}

std::string instanceText(const Instance& instance) {
  pugi::xml_document document;
  // Appended at the document root, so the text is the bare INSTANCE element with no XML
  // declaration.
  appendInstance(document, instance);
  return documentText(document);
}

std::string classText(const Class& definition) {
  pugi::xml_document document;
  // As in instanceText, the text is the bare CLASS element.
  appendClass(document, definition);
  return documentText(document);
}

std::string documentText(const pugi::xml_document& document) {
  std::ostringstream out;
  // Empty elements are written with an end tag: some clients read no
  // other form.
  document.save(out, "",
                pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags,
                pugi::encoding_utf8);
  return out.str();
}

}  // namespace tessel::cimxml
