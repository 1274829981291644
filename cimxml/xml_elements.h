// Writing the message pieces as CIM-XML elements under a pugixml node; the
// request encoder and the response writer share them, so a piece is
// written one way wherever it appears.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "cimxml/message.h"

namespace tessel::cimxml {

// LOCALNAMESPACEPATH with one NAMESPACE per element of `path`.
void appendNamespacePath(pugi::xml_node parent, const std::vector<std::string>& path);

// The element that names `name`: INSTANCENAME, LOCALINSTANCEPATH or
// INSTANCEPATH for an instance; CLASSNAME, LOCALCLASSPATH or CLASSPATH for
// a class, by how much of the path it carries.
void appendObjectName(pugi::xml_node parent, const ObjectName& name);

// VALUE, VALUE.ARRAY, VALUE.REFERENCE or VALUE.REFARRAY; nothing for null.
void appendValue(pugi::xml_node parent, const Value& value);

void appendQualifier(pugi::xml_node parent, const Qualifier& qualifier);
// PROPERTY, PROPERTY.ARRAY or PROPERTY.REFERENCE.
void appendProperty(pugi::xml_node parent, const Property& property);
void appendInstance(pugi::xml_node parent, const Instance& instance);
void appendClass(pugi::xml_node parent, const Class& definition);

// `instance` as the text of an embedded object (an INSTANCE element).
std::string instanceText(const Instance& instance);
// `definition` as the text of an embedded class (a CLASS element).
std::string classText(const Class& definition);

// The document `document` as text, without indentation.
std::string documentText(const pugi::xml_document& document);

}  // namespace tessel::cimxml
