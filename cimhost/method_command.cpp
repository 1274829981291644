// ExecMethod with input parameters from the command line.
#include "cimhost/method_command.h"

#include "cim/object_path.h"
#include "cimhost/command_error.h"
#include "cimhost/objects.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

namespace tessel::cimhost {

void callCommand(const CommandContext& context) {
  const auto& words = context.invocation.words;
  // Indexes 1 and 2 are read unchecked: the invocation needs at least three words, and words from
  // the fourth on are assignments.
  const std::string& path = words[1];
  const std::string& method = words[2];
  const std::vector<Assignment> assignments = parseAssignments(words, 3);
  const auto parsed = cim::parseObjectPath(utf8ToWide(path));
  if (!parsed) throw CommandError(path + ": not an object path");
  // The signature comes from the class the path names, so a class path and an instance path with
  // keys reach the same method.
  const ComPtr<IWbemClassObject> klass = context.session.classObject(wideToUtf8(parsed->className));

  const WideString name = utf8ToWide(method);
  ComPtr<IWbemClassObject> inSignature;
  if (FAILED(klass->GetMethod(name.c_str(), 0, inSignature.put(), nullptr))) {
    throw CommandError(wideToUtf8(parsed->className) + " has no method " + method);
  }
  ComPtr<IWbemClassObject> inParameters;
  // A null input signature means the method takes no parameters; assignments are then refused
  // rather than ignored.
  if (inSignature) {
    inParameters = newInstance(inSignature.get(), assignments);
  } else if (!assignments.empty()) {
    throw CommandError(method + " takes no parameters");
  }

  const UniqueBstr pathText(SysAllocString(utf8ToWide(path).c_str()));
  const UniqueBstr methodText(SysAllocString(name.c_str()));
  ComPtr<IWbemClassObject> outParameters;
  const HRESULT hr =
      context.session.services()->ExecMethod(pathText.get(), methodText.get(), 0, nullptr,
                                             inParameters.get(), outParameters.put(), nullptr);
  if (FAILED(hr)) throw CommandError(path + " " + method + ": " + statusText(hr));
  // Reported as a message, with only the method's name as data, when the call succeeded but
  // returned no object.
  if (!outParameters) {
    context.report("Ran " + method + " on " + path + "; it returned nothing.",
                   {{"method", Datum::string(method)}});
    return;
  }
  // The output parameters are shown without a __RELPATH row, as one record of their values.
  context.show(recordOf(outParameters.get(), false));
}

}  // namespace tessel::cimhost
