// What the commands do with objects of the object manager: look them up by
// path, show their properties, and fill them from "Name=Value" words.
#pragma once

#include <string>
#include <vector>

#include "cimhost/output.h"
#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::cimhost {

// One "Name=Value" word of a command line.
struct Assignment {
  std::string name;
  std::string text;
};

// The assignments among `words` from index `first` on.  A word without
// "=" or with nothing before it raises UsageError.
std::vector<Assignment> parseAssignments(const std::vector<std::string>& words, std::size_t first);

// Puts each assignment into `object`, the value converted to the
// property's CIM type.  A property the class lacks, a system property, or
// a value that does not convert raises CommandError naming the property;
// the object may then hold some of the values, which callers discard.
void applyAssignments(IWbemClassObject* object, const std::vector<Assignment>& assignments);

// A new instance of the class `klass` with `assignments` put into it;
// raises CommandError as applyAssignments does.
ComPtr<IWbemClassObject> newInstance(IWbemClassObject* klass,
                                     const std::vector<Assignment>& assignments);

// The object that `path` names, class or instance, in `services`.  Raises
// CommandError with the path and the object manager's reason.
ComPtr<IWbemClassObject> objectAt(IWbemServices* services, const std::string& path);

// Every instance of `className` and its subclasses.  Raises CommandError
// with the object manager's reason when they cannot be enumerated.
std::vector<ComPtr<IWbemClassObject>> instancesOf(IWbemServices* services,
                                                  const std::string& className);

// The instances that the WQL data query `query` selects.  Raises
// CommandError with the object manager's reason when it cannot run.
std::vector<ComPtr<IWbemClassObject>> queryInstances(IWbemServices* services,
                                                     const std::string& query);

// Every class deriving from `superclass` (every class for an empty name),
// in the order they were defined.  Raises CommandError for an unknown
// class.
std::vector<ComPtr<IWbemClassObject>> subclassesOf(IWbemServices* services,
                                                   const std::string& superclass);

// Writes `instance` with PutInstance and `flags`; raises CommandError with
// the instance's path and the object manager's reason when it is refused.
void putInstance(IWbemServices* services, IWbemClassObject* instance, LONG flags);

// Deletes the instance at `path`; raises CommandError as putInstance does.
void deleteInstance(IWbemServices* services, const std::string& path);

// The text of the property `name` of `object`; empty when it has no value.
std::string textOf(IWbemClassObject* object, const char* name);

// One property of an object: name, CIM type and value.
struct PropertyView {
  std::string name;
  CIMTYPE type = CIM_EMPTY;
  Datum value;
};

// The properties of `object`, system properties first when `system` is
// set, each in the object's order.
std::vector<PropertyView> propertiesOf(IWbemClassObject* object, bool system);

// `object` as one record: "__RELPATH" (when `withPath`) and then each
// non-system property.
Record recordOf(IWbemClassObject* object, bool withPath);

// Whether `object` is of `ancestor` or derives from it.
bool inheritsFrom(IWbemClassObject* object, const char* ancestor);

}  // namespace tessel::cimhost
