// Building the CIM-XML response to one simple request: a return value of
// an intrinsic method (names, classes, instances, a property value), the
// return value and output parameters of an extrinsic one, or an ERROR.
//
//   ResponseWriter writer(request.messageId, true, "GetInstance");
//   writer.addInstance(instance);
//   std::string body = writer.text();
#pragma once

#include <string>

#include <pugixml.hpp>

#include "cimxml/message.h"

namespace tessel::cimxml {

class ResponseWriter {
 public:
  ResponseWriter(const std::string& messageId, bool intrinsic, const std::string& method);

  // Ends the response with ERROR CODE=`code` and its description; what was
  // added before is dropped.
  void error(int code, const std::string& description);

  // Items of an intrinsic method's IRETURNVALUE, in order.
  void addClassName(const std::string& name);
  void addClass(const Class& definition);
  void addInstanceName(const ObjectName& name);
  void addInstance(const Instance& instance);
  void addNamedInstance(const ObjectName& name, const Instance& instance);
  // VALUE.OBJECTWITHPATH: an instance with its full path (ExecQuery).
  void addObjectWithPath(const ObjectName& path, const Instance& instance);
  // A plain value (GetProperty); nothing is added for null.
  void addValue(const Value& value);

  // An extrinsic method's RETURNVALUE (PARAMTYPE `type`, empty for none)
  // and output parameters.
  void setReturnValue(const std::string& type, const std::string& embeddedObject,
                      const Value& value);
  void addOutParameter(const std::string& name, const std::string& type,
                       const std::string& embeddedObject, const Value& value);

  // The document.
  std::string text() const;

 private:
  pugi::xml_node returnValue();

  pugi::xml_document document_;
  pugi::xml_node response_;
  pugi::xml_node returnValue_;
};

}  // namespace tessel::cimxml
