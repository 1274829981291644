// Opening the host's repository and compiling MOF into it.
#include "cimhost/host_session.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "cim/object_path.h"
#include "cim/persistence.h"
#include "cim/status.h"
#include "cimhost/command_error.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

#ifndef CIMHOST_SCHEMA_DIR
#error "CIMHOST_SCHEMA_DIR names the folder of suite.mof and registration.mof"
#endif

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {

// The kept MOF files in the order they were compiled (their names begin
// with a serial number of fixed width).
std::vector<fs::path> keptFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".mof") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// `name`'s file name reduced to letters, digits, dots, dashes and
// underscores, for the kept copy's name.
std::string safeFileName(const std::string& name) {
  std::string safe;
  for (const char c : fs::path(name).filename().string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  if (safe.size() < 4 || safe.substr(safe.size() - 4) != ".mof") safe += ".mof";
  return safe;
}

}  // namespace

std::string readTextFile(const fs::path& path) {
  std::string text;
  std::string reason;
  if (!cim::readFile(path, &text, &reason)) throw CommandError(reason);
  return text;
}

std::string statusText(HRESULT hr) {
  struct Known {
    HRESULT status;
    const char* text;
  };
  static const Known known[] = {
      {cim::status(WBEM_E_NOT_FOUND), "not found (WBEM_E_NOT_FOUND)"},
      {cim::status(WBEM_E_INVALID_CLASS), "unknown class (WBEM_E_INVALID_CLASS)"},
      {cim::status(WBEM_E_INVALID_OBJECT_PATH),
       "malformed object path (WBEM_E_INVALID_OBJECT_PATH)"},
      {cim::status(WBEM_E_INVALID_NAMESPACE), "unknown namespace (WBEM_E_INVALID_NAMESPACE)"},
      {cim::status(WBEM_E_ALREADY_EXISTS), "it exists already (WBEM_E_ALREADY_EXISTS)"},
      {cim::status(WBEM_E_TYPE_MISMATCH), "type mismatch (WBEM_E_TYPE_MISMATCH)"},
      {cim::status(WBEM_E_VALUE_OUT_OF_RANGE), "value out of range (WBEM_E_VALUE_OUT_OF_RANGE)"},
      {cim::status(WBEM_E_READ_ONLY), "read-only (WBEM_E_READ_ONLY)"},
      {cim::status(WBEM_E_INVALID_PARAMETER), "invalid parameter (WBEM_E_INVALID_PARAMETER)"},
      {cim::status(WBEM_E_INVALID_QUERY), "query not understood (WBEM_E_INVALID_QUERY)"},
      {cim::status(WBEM_E_INVALID_QUERY_TYPE),
       "query language not WQL (WBEM_E_INVALID_QUERY_TYPE)"},
      {cim::status(WBEM_E_ILLEGAL_NULL), "a key has no value (WBEM_E_ILLEGAL_NULL)"},
      {cim::status(WBEM_E_INVALID_OPERATION), "operation not allowed (WBEM_E_INVALID_OPERATION)"},
      {cim::status(WBEM_E_NOT_SUPPORTED), "not supported (WBEM_E_NOT_SUPPORTED)"},
      {cim::status(WBEM_E_FAILED), "failed (WBEM_E_FAILED)"},
  };
  for (const Known& entry : known) {
    if (entry.status == hr) return entry.text;
  }
  char text[32];
  std::snprintf(text, sizeof text, "status 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

HostSession::HostSession(const fs::path& stateDirectory,
                         std::shared_ptr<cim::ProviderActivator> activator)
    : stateDirectory_(stateDirectory), manager_(std::move(activator)) {
  const fs::path schema = CIMHOST_SCHEMA_DIR;
  for (const char* file : {"suite.mof", "registration.mof"}) {
    load(readTextFile(schema / file), (schema / file).string());
  }
  for (const fs::path& kept : keptFiles(compiledFolder(stateDirectory_))) {
    load(readTextFile(kept), kept.string());
  }
  // The object manager writes its file there after the first change.
  std::error_code ignored;
  fs::create_directories(repositoryFile(stateDirectory_).parent_path(), ignored);
  if (const auto error = manager_.openRepositoryFile(repositoryFile(stateDirectory_))) {
    throw CommandError(error->text());
  }
  services_ = manager_.services();
}

void HostSession::load(const std::string& text, const std::string& name) {
  if (const auto error = manager_.compileMof(text, name)) throw CommandError(error->text());
}

void HostSession::compile(const std::string& text, const std::string& name) {
  load(text, name);
  const fs::path folder = compiledFolder(stateDirectory_);
  std::error_code error;
  fs::create_directories(folder, error);
  char serial[8];
  std::snprintf(serial, sizeof serial, "%04zu-", keptFiles(folder).size() + 1);
  std::string reason;
  if (!cim::writeFileAtomically(folder / (serial + safeFileName(name)), text, &reason)) {
    throw CommandError("compiled, but not kept for the next start: " + reason);
  }
}

ComPtr<IWbemClassObject> HostSession::classObject(const std::string& name) const {
  ComPtr<IWbemClassObject> object;
  const WideString wide = utf8ToWide(name);
  if (!cim::isIdentifier(wide) || wide.empty()) throw CommandError("unknown class " + name);
  const UniqueBstr path(SysAllocString(wide.c_str()));
  if (FAILED(services_->GetObject(path.get(), 0, nullptr, object.put(), nullptr))) {
    throw CommandError("unknown class " + name);
  }
  return object;
}

fs::path HostSession::compiledFolder(const fs::path& stateDirectory) {
  return stateDirectory / "cim" / "compiled";
}

fs::path HostSession::repositoryFile(const fs::path& stateDirectory) {
  return stateDirectory / "cim" / "repository.mof";
}

}  // namespace tessel::cimhost
