// The request encoder.
#include "cimxml/request_encoder.h"

#include <pugixml.hpp>

#include "cimxml/xml_elements.h"

namespace tessel::cimxml {

namespace {

// Writes the one content element of a parameter. kNull writes nothing, so the parameter element
// stays empty and the decoder reads it back as a parameter with no content.
void appendArgumentContent(pugi::xml_node parent, const Argument& argument) {
  switch (argument.kind) {
    case Argument::Kind::kNull:
      return;
    case Argument::Kind::kValue:
      appendValue(parent, argument.value);
      return;
    case Argument::Kind::kClassName:
    case Argument::Kind::kInstanceName: {
      // A copy, so the request is left unchanged. classPath is set from the kind, and the
      // namespace is cleared so that a bare CLASSNAME or INSTANCENAME is written, the only name
      // forms readArgumentContent takes.
      ObjectName name = argument.objectName;
      name.classPath = argument.kind == Argument::Kind::kClassName;
      name.namespacePath.clear();
      if (name.classPath) name.keys.clear();
      appendObjectName(parent, name);
      return;
    }
    case Argument::Kind::kInstance:
      appendInstance(parent, argument.instance);
      return;
    case Argument::Kind::kNamedInstance: {
      pugi::xml_node named = parent.append_child("VALUE.NAMEDINSTANCE");
      // Forced to a bare INSTANCENAME, which the decoder requires as the first part of
      // VALUE.NAMEDINSTANCE.
      ObjectName name = argument.objectName;
      name.classPath = false;
      name.namespacePath.clear();
      appendObjectName(named, name);
      appendInstance(named, argument.instance);
      return;
    }
  }
}

}  // namespace

std::string encodeRequest(const Request& request) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node cim = document.append_child("CIM");
  cim.append_attribute("CIMVERSION") = "2.0";
  cim.append_attribute("DTDVERSION") = "2.0";
  pugi::xml_node message = cim.append_child("MESSAGE");
  message.append_attribute("ID") = request.messageId.c_str();
  // The protocol version comes from the request, while CIMVERSION and DTDVERSION are fixed at
  // "2.0".
  message.append_attribute("PROTOCOLVERSION") = request.protocolVersion.c_str();
  pugi::xml_node simple = message.append_child("SIMPLEREQ");
  pugi::xml_node call = simple.append_child(request.intrinsic ? "IMETHODCALL" : "METHODCALL");
  call.append_attribute("NAME") = request.method.c_str();
  if (request.intrinsic) {
    appendNamespacePath(call, request.namespacePath);
  } else {
    ObjectName target = request.target;
    // With the host cleared, a target with a namespace is written as LOCALINSTANCEPATH or
    // LOCALCLASSPATH, the forms the decoder takes for METHODCALL.
    target.host.clear();
    appendObjectName(call, target);
  }
  for (const Argument& argument : request.arguments) {
    pugi::xml_node parameter = call.append_child(request.intrinsic ? "IPARAMVALUE" : "PARAMVALUE");
    parameter.append_attribute("NAME") = argument.name.c_str();
    // As in the decoder, these attributes belong only to PARAMVALUE and are left out when empty.
    if (!request.intrinsic && !argument.paramType.empty()) {
      parameter.append_attribute("PARAMTYPE") = argument.paramType.c_str();
    }
    if (!request.intrinsic && !argument.embeddedObject.empty()) {
      parameter.append_attribute("EmbeddedObject") = argument.embeddedObject.c_str();
    }
    appendArgumentContent(parameter, argument);
  }
  return documentText(document);
}

}  // namespace tessel::cimxml
