// The response writer.
#include "cimxml/response_writer.h"

#include "cimxml/xml_elements.h"

namespace tessel::cimxml {

// The whole envelope is built at once; response_ then holds the IMETHODRESPONSE or METHODRESPONSE
// element that every other member writes into. PROTOCOLVERSION is always "1.0", whatever the
// request sent.
ResponseWriter::ResponseWriter(const std::string& messageId, bool intrinsic,
                               const std::string& method) {
  pugi::xml_node declaration = document_.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node cim = document_.append_child("CIM");
  cim.append_attribute("CIMVERSION") = "2.0";
  cim.append_attribute("DTDVERSION") = "2.0";
  pugi::xml_node message = cim.append_child("MESSAGE");
  message.append_attribute("ID") = messageId.c_str();
  message.append_attribute("PROTOCOLVERSION") = "1.0";
  response_ = message.append_child("SIMPLERSP")
                  .append_child(intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE");
  response_.append_attribute("NAME") = method.c_str();
}

void ResponseWriter::error(int code, const std::string& description) {
  while (response_.first_child()) response_.remove_child(response_.first_child());
  // Reset because the old handle would point at a removed element; the removal above also drops
  // any RETURNVALUE and PARAMVALUE.
  returnValue_ = pugi::xml_node();
  pugi::xml_node element = response_.append_child("ERROR");
  element.append_attribute("CODE") = code;
  if (!description.empty()) element.append_attribute("DESCRIPTION") = description.c_str();
}

pugi::xml_node ResponseWriter::returnValue() {
  // Created on the first item and reused after, so items appear in call order and a response with
  // no items has no IRETURNVALUE.
  if (!returnValue_) returnValue_ = response_.append_child("IRETURNVALUE");
  return returnValue_;
}

void ResponseWriter::addClassName(const std::string& name) {
  returnValue().append_child("CLASSNAME").append_attribute("NAME") = name.c_str();
}

void ResponseWriter::addClass(const Class& definition) {
  appendClass(returnValue(), definition);
}

void ResponseWriter::addInstanceName(const ObjectName& name) {
  appendObjectName(returnValue(), name);
}

void ResponseWriter::addInstance(const Instance& instance) {
  appendInstance(returnValue(), instance);
}

void ResponseWriter::addNamedInstance(const ObjectName& name, const Instance& instance) {
  pugi::xml_node named = returnValue().append_child("VALUE.NAMEDINSTANCE");
  appendObjectName(named, name);
  appendInstance(named, instance);
}

void ResponseWriter::addObjectWithPath(const ObjectName& path, const Instance& instance) {
  pugi::xml_node object = returnValue().append_child("VALUE.OBJECTWITHPATH");
  appendObjectName(object, path);
  appendInstance(object, instance);
}

void ResponseWriter::addValue(const Value& value) {
  appendValue(returnValue(), value);
}

void ResponseWriter::setReturnValue(const std::string& type, const std::string& embeddedObject,
                                    const Value& value) {
  // Prepended so that RETURNVALUE comes before PARAMVALUE elements added earlier.
  pugi::xml_node element = response_.prepend_child("RETURNVALUE");
  if (!type.empty()) element.append_attribute("PARAMTYPE") = type.c_str();
  if (!embeddedObject.empty()) {
    element.append_attribute("EmbeddedObject") = embeddedObject.c_str();
  }
  appendValue(element, value);
}

void ResponseWriter::addOutParameter(const std::string& name, const std::string& type,
                                     const std::string& embeddedObject, const Value& value) {
  pugi::xml_node element = response_.append_child("PARAMVALUE");
  element.append_attribute("NAME") = name.c_str();
  if (!type.empty()) element.append_attribute("PARAMTYPE") = type.c_str();
  if (!embeddedObject.empty()) {
    element.append_attribute("EmbeddedObject") = embeddedObject.c_str();
  }
  // appendValue writes nothing for a null value, so a null output parameter is an empty
  // PARAMVALUE.
  appendValue(element, value);
}

// The declaration node added in the constructor is written out, since documentText only stops
// pugixml from adding a default one.
std::string ResponseWriter::text() const {
  // A method without a result answers with its response element alone:
  // IRETURNVALUE is written only with content.
  return documentText(document_);
}

}  // namespace tessel::cimxml
