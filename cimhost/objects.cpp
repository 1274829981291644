// Objects for the commands.
#include "cimhost/objects.h"

#include "cim/instance_query.h"
#include "cim/status.h"
#include "cimhost/command_error.h"
#include "cimhost/host_session.h"
#include "cimhost/value_text.h"
#include "common/ascii.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel::cimhost {

std::vector<Assignment> parseAssignments(const std::vector<std::string>& words, std::size_t first) {
  std::vector<Assignment> assignments;
  for (std::size_t i = first; i < words.size(); ++i) {
    const std::size_t equals = words[i].find('=');
    // The split is at the first "=": "Name=a=b" sets Name to "a=b", "Name=" sets it to empty text,
    // and "=x" is refused for its empty name.
    if (equals == std::string::npos || equals == 0) {
      throw UsageError("expected Property=Value, not \"" + words[i] + "\"");
    }
    assignments.push_back({words[i].substr(0, equals), words[i].substr(equals + 1)});
  }
  return assignments;
}

void applyAssignments(IWbemClassObject* object, const std::vector<Assignment>& assignments) {
  // Read once, for the messages of every assignment below.
  const std::string className = textOf(object, "__CLASS");
  for (const Assignment& assignment : assignments) {
    const WideString name = utf8ToWide(assignment.name);
    CIMTYPE type = CIM_EMPTY;
    // Get both proves the property exists and yields its CIMTYPE, which decides how the text is
    // parsed.
    if (FAILED(object->Get(name.c_str(), 0, nullptr, &type, nullptr))) {
      throw CommandError(className + " has no property " + assignment.name);
    }
    // Tested after existence, so an unknown "__X" is reported as a missing property, not as a
    // system one.
    if (assignment.name.rfind("__", 0) == 0) {
      throw CommandError(assignment.name + " is a system property and cannot be set");
    }
    cim::Value value;
    try {
      // The parse error is raised again with the property's name in front.
      value = valueFromText(type, assignment.text);
    } catch (const CommandError& error) {
      throw CommandError(assignment.name + ": " + error.what());
    }
    // Assignments are put in order, so a later one to the same property wins; when one fails,
    // those before it stay on the object.
    const HRESULT hr = object->Put(name.c_str(), 0, value.in(), 0);
    if (FAILED(hr)) throw CommandError(assignment.name + ": " + statusText(hr));
  }
}

ComPtr<IWbemClassObject> newInstance(IWbemClassObject* klass,
                                     const std::vector<Assignment>& assignments) {
  ComPtr<IWbemClassObject> instance;
  // A blank instance of the class, its values then set from the assignments.
  const HRESULT hr = klass->SpawnInstance(0, instance.put());
  if (FAILED(hr)) throw CommandError(textOf(klass, "__CLASS") + ": " + statusText(hr));
  applyAssignments(instance.get(), assignments);
  return instance;
}

ComPtr<IWbemClassObject> objectAt(IWbemServices* services, const std::string& path) {
  ComPtr<IWbemClassObject> object;
  const UniqueBstr text(SysAllocString(utf8ToWide(path).c_str()));
  const HRESULT hr = services->GetObject(text.get(), 0, nullptr, object.put(), nullptr);
  if (FAILED(hr)) throw CommandError(path + ": " + statusText(hr));
  return object;
}

namespace {

// Every object `enumerator` yields.
std::vector<ComPtr<IWbemClassObject>> drain(IEnumWbemClassObject* enumerator) {
  std::vector<ComPtr<IWbemClassObject>> objects;
  while (true) {
    ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    // Objects are taken one at a time, waiting without limit; any result but WBEM_S_NO_ERROR ends
    // the loop, a failure as well as the end, and what was gathered so far is returned.
    if (enumerator->Next(WBEM_INFINITE, 1, object.put(), &returned) != WBEM_S_NO_ERROR ||
        returned != 1) {
      break;
    }
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace

std::vector<ComPtr<IWbemClassObject>> instancesOf(IWbemServices* services,
                                                  const std::string& className) {
  ComPtr<IEnumWbemClassObject> enumerator;
  const UniqueBstr name(SysAllocString(utf8ToWide(className).c_str()));
  const HRESULT hr =
      services->CreateInstanceEnum(name.get(), WBEM_FLAG_DEEP, nullptr, enumerator.put());
  if (FAILED(hr)) throw CommandError(className + ": " + statusText(hr));
  return drain(enumerator.get());
}

std::vector<ComPtr<IWbemClassObject>> queryInstances(IWbemServices* services,
                                                     const std::string& query) {
  ComPtr<IEnumWbemClassObject> enumerator;
  const UniqueBstr language(SysAllocString(WIDE("WQL")));
  const WideString text = utf8ToWide(query);
  // Made with the query's exact length rather than up to a first NUL.
  const UniqueBstr wql(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  const HRESULT hr = services->ExecQuery(language.get(), wql.get(), WBEM_FLAG_FORWARD_ONLY, nullptr,
                                         enumerator.put());
  if (FAILED(hr)) {
    std::string problem;
    // Only an invalid query gets a detail: instanceQueryProblem looks up the classes it names
    // through the lambda, which answers null for a class that cannot be fetched or read.
    if (hr == cim::status(WBEM_E_INVALID_QUERY)) {
      problem = cim::instanceQueryProblem(text, [&](WideView name) -> cim::ClassPtr {
        ComPtr<IWbemClassObject> klass;
        const UniqueBstr path(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
        cim::ObjectState state;
        if (FAILED(services->GetObject(path.get(), 0, nullptr, klass.put(), nullptr)) ||
            FAILED(cim::readObjectState(klass.get(), &state))) {
          return nullptr;
        }
        return state.definition;
      });
    }
    throw CommandError("query \"" + query + "\": " + statusText(hr) +
                       (problem.empty() ? "" : ": " + problem));
  }
  return drain(enumerator.get());
}

std::vector<ComPtr<IWbemClassObject>> subclassesOf(IWbemServices* services,
                                                   const std::string& superclass) {
  ComPtr<IEnumWbemClassObject> enumerator;
  const UniqueBstr name(SysAllocString(utf8ToWide(superclass).c_str()));
  const HRESULT hr =
      services->CreateClassEnum(name.get(), WBEM_FLAG_DEEP, nullptr, enumerator.put());
  // Any failure is reported as an unknown class, whatever the status.
  if (FAILED(hr)) throw CommandError("unknown class " + superclass);
  return drain(enumerator.get());
}

namespace {

// The key properties of `object` that have no value.
std::vector<std::string> keysWithoutValue(IWbemClassObject* object) {
  std::vector<std::string> names;
  // With WBEM_FLAG_KEYS_ONLY only key properties are visited; a failed enumeration yields no
  // names.
  if (FAILED(object->BeginEnumeration(WBEM_FLAG_KEYS_ONLY))) return names;
  while (true) {
    UniqueBstr name;
    VariantHolder value;
    if (object->Next(0, name.put(), value.receive(), nullptr, nullptr) != WBEM_S_NO_ERROR) break;
    if (value.type() == VT_NULL || value.type() == VT_EMPTY) {
      names.push_back(wideToUtf8(bstrToWide(name.get())));
    }
  }
  object->EndEnumeration();
  return names;
}

}  // namespace

void putInstance(IWbemServices* services, IWbemClassObject* instance, LONG flags) {
  const HRESULT hr = services->PutInstance(instance, flags, nullptr, nullptr);
  if (SUCCEEDED(hr)) return;
  // The instance by its path, or by its class where it has none yet.
  std::string subject = textOf(instance, "__RELPATH");
  const std::string className = textOf(instance, "__CLASS");
  // An instance whose path reads empty is named by its class.
  if (subject.empty()) subject = className;
  std::string cause = statusText(hr);
  // For one key Name without a value, the cause reads "key property Name has no value: " followed
  // by the status text.
  if (hr == cim::status(WBEM_E_ILLEGAL_NULL)) {
    const std::vector<std::string> missing = keysWithoutValue(instance);
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
      cause = "key property " + names + (missing.size() == 1 ? " has" : " have") +
              " no value: " + cause;
    }
  } else if (inheritsFrom(instance, "__ExtrinsicEvent")) {
    cause += "; " + className + " is an event class: raise its events with cimhost raise";
  }
  throw CommandError(subject + ": " + cause);
}

void deleteInstance(IWbemServices* services, const std::string& path) {
  const UniqueBstr text(SysAllocString(utf8ToWide(path).c_str()));
  const HRESULT hr = services->DeleteInstance(text.get(), 0, nullptr, nullptr);
  if (FAILED(hr)) throw CommandError(path + ": " + statusText(hr));
}

std::string textOf(IWbemClassObject* object, const char* name) {
  VariantHolder value;
  // Any failure reads as empty text, so a missing property and an empty value look alike to
  // callers.
  if (FAILED(object->Get(widen(name).c_str(), 0, value.receive(), nullptr, nullptr))) {
    return {};
  }
  return wideToUtf8(variantToWide(value.get()));
}

std::vector<PropertyView> propertiesOf(IWbemClassObject* object, bool system) {
  std::vector<PropertyView> views;
  // System properties come first, when asked for, then the others, and records keep that order.
  for (const LONG flags : {WBEM_FLAG_SYSTEM_ONLY, WBEM_FLAG_NONSYSTEM_ONLY}) {
    if (flags == WBEM_FLAG_SYSTEM_ONLY && !system) continue;
    // A group whose enumeration cannot begin is skipped without error.
    if (FAILED(object->BeginEnumeration(flags))) continue;
    while (true) {
      UniqueBstr name;
      VariantHolder value;
      CIMTYPE type = CIM_EMPTY;
      if (object->Next(0, name.put(), value.receive(), &type, nullptr) != WBEM_S_NO_ERROR) break;
      views.push_back({wideToUtf8(bstrToWide(name.get())), type, datumOf(value.get(), type)});
    }
    object->EndEnumeration();
  }
  return views;
}

Record recordOf(IWbemClassObject* object, bool withPath) {
  Record record;
  if (withPath) {
    const std::string path = textOf(object, "__RELPATH");
    // A path that reads empty is shown as null.
    record.push_back({"__RELPATH", path.empty() ? Datum::null() : Datum::string(path)});
  }
  for (PropertyView& view : propertiesOf(object, false)) {
    record.push_back({std::move(view.name), std::move(view.value)});
  }
  return record;
}

bool inheritsFrom(IWbemClassObject* object, const char* ancestor) {
  // The object's own class matches too, compared without regard to case, besides what InheritsFrom
  // reports for its ancestors.
  return equalsIgnoreCase(utf8ToWide(textOf(object, "__CLASS")), widen(ancestor)) ||
         object->InheritsFrom(widen(ancestor).c_str()) == WBEM_S_NO_ERROR;
}

}  // namespace tessel::cimhost
