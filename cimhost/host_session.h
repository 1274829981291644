// The object manager as the host runs it on the machine's state directory.
// The host's repository is the suite's schema (schema/suite.mof and
// schema/registration.mof), then every MOF file compiled into it with
// `cimhost compile`, kept in <state>/cim/compiled/ and compiled again in
// order at each start, then the object manager's repository file
// <state>/cim/repository.mof with the instances written or deleted through
// IWbemServices since.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cim/object_manager.h"
#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::cimhost {

class HostSession {
 public:
  // Opens the repository kept in `stateDirectory`, creating providers
  // through `activator`.  Raises CommandError when the schema, a kept MOF
  // file or the repository file does not compile.
  HostSession(const std::filesystem::path& stateDirectory,
              std::shared_ptr<cim::ProviderActivator> activator);

  // root\cimv2.
  IWbemServices* services() const { return services_.get(); }

  // Compiles the MOF `text` of the file `name` and keeps it for the next
  // starts.  Raises CommandError with the compiler's line when it does not
  // compile: then nothing was loaded or kept.
  void compile(const std::string& text, const std::string& name);

  // The class object `name`; raises CommandError for a class the
  // repository lacks.
  ComPtr<IWbemClassObject> classObject(const std::string& name) const;

  // Returns when every event raised so far has been handed to its
  // consumers.
  void waitForEvents() { manager_.waitForEvents(); }

  // The folder of the MOF files compiled into the repository.
  static std::filesystem::path compiledFolder(const std::filesystem::path& stateDirectory);
  // The object manager's repository file.
  static std::filesystem::path repositoryFile(const std::filesystem::path& stateDirectory);

 private:
  void load(const std::string& text, const std::string& name);

  const std::filesystem::path stateDirectory_;
  cim::ObjectManager manager_;
  ComPtr<IWbemServices> services_;
};

// The text of the file `path`; raises CommandError when it cannot be read.
std::string readTextFile(const std::filesystem::path& path);

// The message of the status `hr` that the object manager answered, for
// example "not found (WBEM_E_NOT_FOUND)".
std::string statusText(HRESULT hr);

}  // namespace tessel::cimhost
