// The operations over IWbemServices of root\cimv2.
#include "cimhost/serve/cim_operations.h"

#include <new>
#include <vector>

#include "cim/cim_types.h"
#include "cim/instance_query.h"
#include "cim/object_path.h"
#include "cim/object_state.h"
#include "cim/status.h"
#include "cimhost/command_error.h"
#include "cimhost/serve/object_codec.h"
#include "cimhost/serve/operation_error.h"
#include "cimhost/serve/status_mapping.h"
#include "cimxml/response_writer.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"

namespace tessel::cimhost {

namespace {

using cimxml::Argument;
using cimxml::Request;
using cimxml::ResponseWriter;

// What one operation works with.
struct Call {
  // Holds references to the request, the session and the writer that `respond` owns, so a Call is
  // only valid during that call.
  const Request& request;
  HostSession& session;
  ResponseWriter& writer;
};

// Turns a failed HRESULT into an OperationError with the code and description from `mapStatus`.
// Success codes pass through.
void check(HRESULT hr) {
  if (FAILED(hr)) {
    const MappedStatus mapped = mapStatus(hr);
    throw OperationError(mapped.code, mapped.description);
  }
}

// Always throws, which lets callers use it as the last statement of a function that returns a
// value.
[[noreturn]] void badParameter(const std::string& why) {
  throw OperationError(kCimErrInvalidParameter, why);
}

// The boolean parameter `name`, `fallback` when it is not given.
bool flag(const Request& request, const char* name, bool fallback) {
  const Argument* argument = request.argument(name);
  // An absent or null parameter gives the fallback. Otherwise only a scalar "true" or "false" is
  // accepted; an array or any other text falls through to the invalid-parameter error.
  if (argument == nullptr || argument->kind == Argument::Kind::kNull) return fallback;
  if (argument->kind == Argument::Kind::kValue &&
      argument->value.kind == cimxml::Value::Kind::kScalar) {
    if (cimxml::sameName(argument->value.text, "true")) return true;
    if (cimxml::sameName(argument->value.text, "false")) return false;
  }
  badParameter(std::string(name) + " is TRUE or FALSE");
}

std::optional<std::vector<std::string>> propertyList(const Request& request) {
  const Argument* argument = request.argument("PropertyList");
  // Absent or null means "no list", which is different from an empty array: an empty array yields
  // an empty list. Null items inside the array are dropped.
  if (argument == nullptr || argument->kind == Argument::Kind::kNull) return std::nullopt;
  if (argument->kind != Argument::Kind::kValue ||
      argument->value.kind != cimxml::Value::Kind::kArray) {
    badParameter("PropertyList is an array of property names");
  }
  std::vector<std::string> names;
  for (const auto& item : argument->value.items) {
    if (item) names.push_back(*item);
  }
  return names;
}

std::string text(const Request& request, const char* name) {
  const Argument* argument = request.argument(name);
  // Unlike `flag`, a null argument counts as missing here, so the parameter is required.
  if (argument == nullptr || argument->kind != Argument::Kind::kValue ||
      argument->value.kind != cimxml::Value::Kind::kScalar) {
    badParameter(std::string(name) + " is required");
  }
  return argument->value.text;
}

// The class named by `name`, or empty when it is optional and not given.
std::string className(const Request& request, const char* name, bool required) {
  const Argument* argument = request.argument(name);
  // A null ClassName is treated the same as one that is not given.
  if (argument == nullptr || argument->kind == Argument::Kind::kNull) {
    if (required) badParameter(std::string(name) + " is required");
    return {};
  }
  if (argument->kind != Argument::Kind::kClassName)
    badParameter(std::string(name) + " is a CLASSNAME");
  return argument->objectName.className;
}

const cimxml::ObjectName& instanceName(const Request& request, const char* name) {
  const Argument* argument = request.argument(name);
  if (argument == nullptr || argument->kind != Argument::Kind::kInstanceName) {
    badParameter(std::string(name) + " is an INSTANCENAME");
  }
  return argument->objectName;
}

UniqueBstr bstr(const WideString& text) {
  // The length-based allocation keeps the exact wide text. A failed allocation throws bad_alloc,
  // which `respond` turns into an "out of memory" ERROR.
  UniqueBstr value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  if (!value) throw std::bad_alloc();
  return value;
}

cim::ObjectState stateOf(IWbemClassObject* object) {
  cim::ObjectState state;
  // A failure to read the object's state is reported through `check`, so callers can rely on a
  // filled state.
  check(cim::readObjectState(object, &state));
  return state;
}

// The object at the relative path `path`.
ComPtr<IWbemClassObject> objectAt(IWbemServices* services, const WideString& path) {
  ComPtr<IWbemClassObject> object;
  check(services->GetObject(bstr(path).get(), 0, nullptr, object.put(), nullptr));
  return object;
}

// The class `name`.  A class that does not exist is CIM_ERR_INVALID_CLASS
// where it is the operation's scope, and `missing` (CIM_ERR_NOT_FOUND for
// GetClass, whose object it is) otherwise.
ComPtr<IWbemClassObject> classAt(IWbemServices* services, const std::string& name,
                                 int missing = kCimErrInvalidClass) {
  const WideString wide = utf8ToWide(name);
  ComPtr<IWbemClassObject> object;
  // A name that is not an identifier, or is empty, never reaches WMI. Only WBEM_E_NOT_FOUND from
  // the lookup becomes `missing`; any other failure leaves `object` empty.
  if (!cim::isIdentifier(wide) || name.empty() ||
      services->GetObject(bstr(wide).get(), 0, nullptr, object.put(), nullptr) ==
          cim::status(WBEM_E_NOT_FOUND)) {
    throw OperationError(missing, "no class " + name);
  }
  // When the first lookup failed without a not-found status, it is repeated through `objectAt`, so
  // the mapped WMI error is thrown.
  if (!object) object = objectAt(services, wide);
  // A name that resolves to an instance rather than a class is reported the same way as a class
  // that does not exist.
  if (stateOf(object.get()).instance) throw OperationError(missing, "no class " + name);
  return object;
}

// The instance that `name` names (its namespace, if any, ignored: the
// call's namespace was checked).
ComPtr<IWbemClassObject> instanceAt(IWbemServices* services, cimxml::ObjectName name) {
  // `name` is a copy, so clearing the host and namespace here builds a path relative to the
  // session's namespace without touching the caller's name.
  name.host.clear();
  name.namespacePath.clear();
  if (name.keys.empty()) badParameter("the instance name of " + name.className + " has no keys");
  ComPtr<IWbemClassObject> object;
  const HRESULT hr =
      services->GetObject(bstr(wmiPathOf(name)).get(), 0, nullptr, object.put(), nullptr);
  // An instance path into a class that does not exist names no class.
  if (hr == cim::status(WBEM_E_NOT_FOUND) || hr == cim::status(WBEM_E_INVALID_OBJECT_PATH)) {
    ComPtr<IWbemClassObject> klass;
    const UniqueBstr classPath = bstr(utf8ToWide(name.className));
    if (!cim::isIdentifier(utf8ToWide(name.className)) ||
        FAILED(services->GetObject(classPath.get(), 0, nullptr, klass.put(), nullptr))) {
      throw OperationError(kCimErrInvalidClass, "no class " + name.className);
    }
  }
  check(hr);
  // A path that names a class, not an instance, is rejected as a bad parameter.
  if (!stateOf(object.get()).instance) badParameter("not an instance name");
  return object;
}

// Fetches objects one at a time with no timeout. A failure throws, and any success status other
// than WBEM_S_NO_ERROR, or a call that returned no object, ends the list.
std::vector<ComPtr<IWbemClassObject>> drain(IEnumWbemClassObject* enumerator) {
  std::vector<ComPtr<IWbemClassObject>> objects;
  while (true) {
    ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    const HRESULT hr = enumerator->Next(WBEM_INFINITE, 1, object.put(), &returned);
    if (FAILED(hr)) check(hr);
    if (hr != WBEM_S_NO_ERROR || returned != 1) break;
    objects.push_back(std::move(object));
  }
  return objects;
}

// The CIM type of the property `name` of `object`; CIM_ERR_NO_SUCH_PROPERTY
// when it has none, CIM_ERR_INVALID_PARAMETER for a system property.
CIMTYPE propertyType(IWbemClassObject* object, const std::string& name) {
  const WideString wide = utf8ToWide(name);
  // Names starting with "__" are rejected before any lookup, so "__PATH" is an invalid parameter
  // rather than CIM_ERR_NO_SUCH_PROPERTY.
  if (name.rfind("__", 0) == 0) badParameter(name + " is a system property");
  CIMTYPE type = CIM_EMPTY;
  if (!cim::isIdentifier(wide) || FAILED(object->Get(wide.c_str(), 0, nullptr, &type, nullptr))) {
    throw OperationError(kCimErrNoSuchProperty, "no property " + name);
  }
  return type;
}

void put(IWbemClassObject* object, const std::string& name, const cimxml::Value& value) {
  // The XML value is converted to the property's declared type, so the property must exist before
  // anything is written.
  const CIMTYPE type = propertyType(object, name);
  const cim::Value converted = valueFromXml(type, value);
  check(object->Put(utf8ToWide(name).c_str(), 0, converted.in(), 0));
}

// The encoding options a request asks for; IncludeQualifiers defaults to
// true for classes and to false for instances.
EncodeOptions encodeOptions(const Request& request, bool qualifiersByDefault) {
  EncodeOptions options;
  // LocalOnly defaults to true, while IncludeClassOrigin defaults to false for both classes and
  // instances.
  options.localOnly = flag(request, "LocalOnly", true);
  options.includeQualifiers = flag(request, "IncludeQualifiers", qualifiersByDefault);
  options.includeClassOrigin = flag(request, "IncludeClassOrigin", false);
  options.propertyList = propertyList(request);
  return options;
}

EncodeOptions instanceOptions(const Request& request) {
  return encodeOptions(request, false);
}

EncodeOptions classOptions(const Request& request) {
  return encodeOptions(request, true);
}

void getClass(const Call& call) {
  const ComPtr<IWbemClassObject> klass =
      classAt(call.session.services(), className(call.request, "ClassName", true), kCimErrNotFound);
  call.writer.addClass(classOf(stateOf(klass.get()), classOptions(call.request)));
}

std::vector<ComPtr<IWbemClassObject>> classesUnder(const Call& call) {
  const std::string name = className(call.request, "ClassName", false);
  // A given ClassName is only checked for existence; the object found is discarded. An empty name
  // is passed to CreateClassEnum as an empty superclass.
  if (!name.empty()) classAt(call.session.services(), name);
  // DeepInheritance defaults to false for classes, unlike `enumerateInstances`, where it defaults
  // to true.
  const bool deep = flag(call.request, "DeepInheritance", false);
  ComPtr<IEnumWbemClassObject> enumerator;
  check(call.session.services()->CreateClassEnum(bstr(utf8ToWide(name)).get(),
                                                 deep ? WBEM_FLAG_DEEP : WBEM_FLAG_SHALLOW, nullptr,
                                                 enumerator.put()));
  return drain(enumerator.get());
}

void enumerateClasses(const Call& call) {
  const EncodeOptions options = classOptions(call.request);
  for (const auto& klass : classesUnder(call)) {
    call.writer.addClass(classOf(stateOf(klass.get()), options));
  }
}

void enumerateClassNames(const Call& call) {
  for (const auto& klass : classesUnder(call)) {
    // Only the name from each class's definition is written, so the encoding options are never
    // read.
    call.writer.addClassName(wideToUtf8(stateOf(klass.get()).definition->name));
  }
}

void getInstance(const Call& call) {
  const ComPtr<IWbemClassObject> instance =
      instanceAt(call.session.services(), instanceName(call.request, "InstanceName"));
  call.writer.addInstance(instanceOf(stateOf(instance.get()), instanceOptions(call.request)));
}

// The instances of the class that ClassName names, with their class.
std::vector<ComPtr<IWbemClassObject>> instancesOf(const Call& call, cim::ObjectState* klass) {
  const std::string name = className(call.request, "ClassName", true);
  *klass = stateOf(classAt(call.session.services(), name).get());
  ComPtr<IEnumWbemClassObject> enumerator;
  // Instances of subclasses are always fetched. DeepInheritance only changes which properties are
  // encoded, through `limitTo`.
  check(call.session.services()->CreateInstanceEnum(bstr(utf8ToWide(name)).get(), WBEM_FLAG_DEEP,
                                                    nullptr, enumerator.put()));
  return drain(enumerator.get());
}

void enumerateInstances(const Call& call) {
  cim::ObjectState klass;
  const auto instances = instancesOf(call, &klass);
  EncodeOptions options = instanceOptions(call.request);
  // `limitTo` points into `klass`, which lives until the end of this function and so outlasts
  // every encoding in the loop.
  if (!flag(call.request, "DeepInheritance", true)) options.limitTo = klass.definition.get();
  for (const auto& instance : instances) {
    const cim::ObjectState state = stateOf(instance.get());
    call.writer.addNamedInstance(instanceNameOf(state), instanceOf(state, options));
  }
}

void enumerateInstanceNames(const Call& call) {
  cim::ObjectState klass;
  for (const auto& instance : instancesOf(call, &klass)) {
    call.writer.addInstanceName(instanceNameOf(stateOf(instance.get())));
  }
}

void createInstance(const Call& call) {
  const Argument* argument = call.request.argument("NewInstance");
  if (argument == nullptr || argument->kind != Argument::Kind::kInstance) {
    badParameter("NewInstance is an INSTANCE");
  }
  // The class comes from the instance's own className. A missing class is CIM_ERR_INVALID_CLASS.
  const ComPtr<IWbemClassObject> klass =
      classAt(call.session.services(), argument->instance.className);
  ComPtr<IWbemClassObject> instance;
  check(klass->SpawnInstance(0, instance.put()));
  // Properties are put in the order they were sent. The first unknown or unconvertible one throws,
  // so nothing is written to WMI.
  for (const cimxml::Property& property : argument->instance.properties) {
    put(instance.get(), property.name, property.value);
  }
  // WBEM_FLAG_CREATE_ONLY makes an instance that already exists fail instead of being overwritten.
  check(call.session.services()->PutInstance(instance.get(), WBEM_FLAG_CREATE_ONLY, nullptr,
                                             nullptr));
  // The returned name is read from the local object after the put.
  call.writer.addInstanceName(instanceNameOf(stateOf(instance.get())));
}

void modifyInstance(const Call& call) {
  const Argument* argument = call.request.argument("ModifiedInstance");
  if (argument == nullptr || argument->kind != Argument::Kind::kNamedInstance) {
    badParameter("ModifiedInstance is a VALUE.NAMEDINSTANCE");
  }
  const ComPtr<IWbemClassObject> instance =
      instanceAt(call.session.services(), argument->objectName);
  const cim::ObjectState before = stateOf(instance.get());
  const auto list = propertyList(call.request);
  auto isKey = [&](const std::string& name) {
    const int index = before.definition->findProperty(utf8ToWide(name));
    return index >= 0 && before.definition->properties[static_cast<std::size_t>(index)].isKey();
  };
  auto listed = [&](const std::string& name) {
    if (!list) return true;
    for (const std::string& item : *list) {
      if (cimxml::sameName(item, name)) return true;
    }
    return false;
  };
  for (const cimxml::Property& property : argument->instance.properties) {
    // Every sent property must exist, even one that is then skipped, so an unknown name fails with
    // CIM_ERR_NO_SUCH_PROPERTY.
    propertyType(instance.get(), property.name);
    // Keys name the instance; they are not changed by a modification.
    if (!listed(property.name) || isKey(property.name)) continue;
    put(instance.get(), property.name, property.value);
  }
  // Properties listed but not sent are set to NULL.
  if (list) {
    for (const std::string& name : *list) {
      bool sent = false;
      for (const cimxml::Property& property : argument->instance.properties) {
        sent = sent || cimxml::sameName(property.name, name);
      }
      // A listed name that is not a property of the instance fails here with
      // CIM_ERR_NO_SUCH_PROPERTY.
      if (!sent && !isKey(name)) put(instance.get(), name, cimxml::Value::null());
    }
  }
  // WBEM_FLAG_UPDATE_ONLY means the write fails rather than creating an instance.
  check(call.session.services()->PutInstance(instance.get(), WBEM_FLAG_UPDATE_ONLY, nullptr,
                                             nullptr));
}

void deleteInstance(const Call& call) {
  cimxml::ObjectName name = instanceName(call.request, "InstanceName");
  // The instance is fetched first so that a missing class or instance is reported as `instanceAt`
  // reports it. `instanceAt` works on a copy, so the namespace is cleared here as well.
  instanceAt(call.session.services(), name);
  name.namespacePath.clear();
  check(call.session.services()->DeleteInstance(bstr(wmiPathOf(name)).get(), 0, nullptr, nullptr));
}

void getProperty(const Call& call) {
  const ComPtr<IWbemClassObject> instance =
      instanceAt(call.session.services(), instanceName(call.request, "InstanceName"));
  const std::string name = text(call.request, "PropertyName");
  // The property is validated through `propertyType` first, which turns an unknown or system
  // property into a CIM error, and gives the type used to encode the value.
  const CIMTYPE type = propertyType(instance.get(), name);
  VariantHolder value;
  check(instance->Get(utf8ToWide(name).c_str(), 0, value.receive(), nullptr, nullptr));
  call.writer.addValue(xmlValueOf(value.get(), type));
}

void setProperty(const Call& call) {
  const ComPtr<IWbemClassObject> instance =
      instanceAt(call.session.services(), instanceName(call.request, "InstanceName"));
  const std::string name = text(call.request, "PropertyName");
  const Argument* value = call.request.argument("NewValue");
  // An absent NewValue and a null one both clear the property; any other argument kind is refused.
  if (value != nullptr && value->kind != Argument::Kind::kNull &&
      value->kind != Argument::Kind::kValue) {
    badParameter("NewValue is a value");
  }
  put(instance.get(), name, value == nullptr ? cimxml::Value::null() : value->value);
  check(call.session.services()->PutInstance(instance.get(), WBEM_FLAG_UPDATE_ONLY, nullptr,
                                             nullptr));
}

void execQuery(const Call& call) {
  const std::string language = text(call.request, "QueryLanguage");
  const std::string query = text(call.request, "Query");
  // Both parameters are required before the language is checked, so a missing Query is reported
  // even for a language other than WQL.
  if (!cimxml::sameName(language, "WQL")) {
    throw OperationError(kCimErrQueryLanguageNotSupported, "only WQL is understood");
  }
  ComPtr<IEnumWbemClassObject> enumerator;
  IWbemServices* services = call.session.services();
  const WideString text = utf8ToWide(query);
  const HRESULT hr = services->ExecQuery(bstr(WIDE("WQL")).get(), bstr(text).get(),
                                         WBEM_FLAG_FORWARD_ONLY, nullptr, enumerator.put());
  // For a query WMI calls invalid, `instanceQueryProblem` is given a class lookup that returns an
  // empty ClassPtr for any class that cannot be read. A non-empty problem is appended after ": ".
  if (hr == cim::status(WBEM_E_INVALID_QUERY)) {
    // Say what is wrong with it.
    const std::string problem = cim::instanceQueryProblem(text, [&](WideView name) {
      ComPtr<IWbemClassObject> klass;
      cim::ObjectState state;
      if (FAILED(services->GetObject(bstr(WideString(name)).get(), 0, nullptr, klass.put(),
                                     nullptr)) ||
          FAILED(cim::readObjectState(klass.get(), &state))) {
        return cim::ClassPtr();
      }
      return state.definition;
    });
    throw OperationError(kCimErrInvalidQuery,
                         mapStatus(hr).description + (problem.empty() ? "" : ": " + problem));
  }
  check(hr);
  for (const auto& object : drain(enumerator.get())) {
    const cim::ObjectState state = stateOf(object.get());
    // Each result carries the server from its state and the request's namespace, and is encoded
    // with default options whatever the request asked for.
    cimxml::ObjectName path = instanceNameOf(state);
    path.host = wideToUtf8(state.server);
    path.namespacePath = call.request.namespacePath;
    call.writer.addObjectWithPath(path, instanceOf(state, EncodeOptions{}));
  }
}

// An extrinsic method: the input parameters put into the method's input
// signature, ExecMethod, and the output object's properties as the return
// value and output parameters.
void invokeMethod(const Call& call) {
  const Request& request = call.request;
  IWbemServices* services = call.session.services();
  // The class is resolved even for an instance target, since the method signatures come from it. A
  // target that is not a class path must also name an existing instance.
  const ComPtr<IWbemClassObject> klass = classAt(services, request.target.className);
  if (!request.target.classPath) instanceAt(services, request.target);
  ComPtr<IWbemClassObject> inSignature;
  ComPtr<IWbemClassObject> outSignature;
  const WideString method = utf8ToWide(request.method);
  if (!cim::isIdentifier(method) ||
      FAILED(klass->GetMethod(method.c_str(), 0, inSignature.put(), outSignature.put()))) {
    throw OperationError(kCimErrMethodNotFound, "no method " + request.method);
  }
  ComPtr<IWbemClassObject> in;
  // A method without an input signature leaves `in` empty, so any argument is then refused, and
  // ExecMethod receives no input object.
  if (inSignature) check(inSignature->SpawnInstance(0, in.put()));
  for (const Argument& argument : request.arguments) {
    if (!in) badParameter(request.method + " takes no parameters");
    if (argument.kind == Argument::Kind::kInstanceName) {
      // An instance-name argument is passed as a reference value to the parameter of the same
      // name.
      put(in.get(), argument.name, cimxml::Value::reference(argument.objectName));
    } else if (argument.kind == Argument::Kind::kValue || argument.kind == Argument::Kind::kNull) {
      put(in.get(), argument.name, argument.value);
    } else {
      badParameter("parameter " + argument.name + " is not a value");
    }
  }
  cimxml::ObjectName target = request.target;
  target.namespacePath.clear();
  target.host.clear();
  ComPtr<IWbemClassObject> out;
  check(services->ExecMethod(bstr(wmiPathOf(target)).get(), bstr(method).get(), 0, nullptr,
                             in.get(), out.put(), nullptr));
  // A method that gives back no output object writes neither a return value nor output parameters.
  if (!out) return;
  const cim::ObjectState state = stateOf(out.get());
  for (std::size_t i = 0; i < state.definition->properties.size(); ++i) {
    const cim::PropertyDefinition& property = state.definition->properties[i];
    if (property.name.rfind(WIDE("__"), 0) == 0) continue;
    const cimxml::Value value = xmlValueOf(state.values[i].variant(), property.type);
    // An embedded object is marked "object". A reference is typed "reference", and any other
    // property gets its XML type name.
    const std::string embedded = cim::baseType(property.type) == CIM_OBJECT ? "object" : "";
    const std::string type =
        cim::baseType(property.type) == CIM_REFERENCE ? "reference" : xmlTypeName(property.type);
    // The property named ReturnValue, matched ignoring case, becomes the return value; every other
    // non-system property is an output parameter.
    if (equalsIgnoreCase(property.name, WIDE("ReturnValue"))) {
      call.writer.setReturnValue(type, embedded, value);
    } else {
      call.writer.addOutParameter(wideToUtf8(property.name), type, embedded, value);
    }
  }
}

struct Operation {
  const char* name;
  void (*run)(const Call&);
  // True for operations that write, which makes `respond` open a write session for them.
  bool changes;
};

// Intrinsic methods whose names are not in this table are refused with CIM_ERR_NOT_SUPPORTED by
// `respond`.
const Operation kOperations[] = {
    {"GetClass", getClass, false},
    {"EnumerateClasses", enumerateClasses, false},
    {"EnumerateClassNames", enumerateClassNames, false},
    {"GetInstance", getInstance, false},
    {"EnumerateInstances", enumerateInstances, false},
    {"EnumerateInstanceNames", enumerateInstanceNames, false},
    {"CreateInstance", createInstance, true},
    {"ModifyInstance", modifyInstance, true},
    {"DeleteInstance", deleteInstance, true},
    {"GetProperty", getProperty, false},
    {"SetProperty", setProperty, true},
    {"ExecQuery", execQuery, false},
};

const Operation* operationOf(const Request& request) {
  // Extrinsic methods never match the table. Intrinsic names are compared exactly, with ==.
  if (!request.intrinsic) return nullptr;
  for (const Operation& operation : kOperations) {
    if (request.method == operation.name) return &operation;
  }
  return nullptr;
}

bool inServedNamespace(const Request& request) {
  std::string path;
  // The parts are joined with a backslash, so {"root","cimv2"} becomes "root\cimv2" before the
  // comparison.
  for (const std::string& part : request.namespacePath) path += (path.empty() ? "" : "\\") + part;
  return cimxml::sameName(path, "root\\cimv2");
}

}  // namespace

CimOperations::CimOperations(SessionOpener opener) : opener_(std::move(opener)) {}

bool CimOperations::changesState(const Request& request) {
  const Operation* operation = operationOf(request);
  // An extrinsic method may change what its provider or the repository
  // keeps: it runs as a change.
  return operation == nullptr ? !request.intrinsic : operation->changes;
}

// The support check and the namespace check both run before a session is opened. The session's
// access follows `changesState`, and `commit` runs only when the operation returned without
// throwing. Every handled error becomes an ERROR in the response instead.
std::string CimOperations::respond(const Request& request) const {
  ResponseWriter writer(request.messageId, request.intrinsic, request.method);
  const Operation* operation = operationOf(request);
  std::unique_ptr<HostSession> session;
  try {
    if (request.intrinsic && operation == nullptr) {
      throw OperationError(kCimErrNotSupported, request.method + " is not supported");
    }
    if (!inServedNamespace(request)) {
      throw OperationError(kCimErrInvalidNamespace, "only root/cimv2 is served");
    }
    session =
        opener_(changesState(request) ? HostSession::Access::kWrite : HostSession::Access::kRead);
    const Call call{request, *session, writer};
    if (operation != nullptr) {
      operation->run(call);
    } else {
      invokeMethod(call);
    }
    session->commit();
  } catch (const OperationError& error) {
    std::string description = error.what();
    // A write the store refused surfaces as a failed call: say why.
    if (session && error.code() == kCimErrFailed) {
      try {
        session->throwIfStoreFailed();
      } catch (const CommandError& cause) {
        description = cause.what();
      }
    }
    writer.error(error.code(), description);
  } catch (const CommandError& error) {
    // A CommandError that reaches here, for example from opening the session or from `commit`, is
    // reported as CIM_ERR_FAILED with its own message.
    writer.error(kCimErrFailed, error.what());
  } catch (const std::bad_alloc&) {
    writer.error(kCimErrFailed, "out of memory");
  }
  return writer.text();
}

}  // namespace tessel::cimhost
