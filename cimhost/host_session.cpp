// Opening the host's repository store and compiling MOF into it.
#include "cimhost/host_session.h"

#include <cstdio>
#include <system_error>

#include "cim/object_path.h"
#include "cim/status.h"
#include "cimhost/command_error.h"
#include "cimhost/state_files.h"
#include "common/file_text.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

#ifndef CIMHOST_SCHEMA_DIR
#error "CIMHOST_SCHEMA_DIR names the folder of suite.mof and registration.mof"
#endif

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {}  // namespace

std::string readTextFile(const fs::path& path) {
  std::error_code ignored;
  // A directory is refused before reading, so the message asks for a MOF file instead of reporting
  // whatever readFile would.
  if (fs::is_directory(path, ignored)) {
    throw CommandError(path.string() + " is a directory; give a MOF file");
  }
  std::string text;
  std::string reason;
  if (!readFile(path, &text, &reason)) throw CommandError(reason);
  return text;
}

std::string statusText(HRESULT hr) {
  struct Known {
    HRESULT status;
    const char* name;
    const char* text;
  };
#define TESSEL_STATUS(name, text) \
  { cim::status(name), #name, text }
  // Built once; each entry's name is the macro argument's spelling, so a known status is shown
  // with its symbolic name.
  static const Known known[] = {
      TESSEL_STATUS(WBEM_E_FAILED, "failed"),
      TESSEL_STATUS(WBEM_E_NOT_FOUND, "not found"),
      TESSEL_STATUS(WBEM_E_ACCESS_DENIED, "access denied"),
      TESSEL_STATUS(WBEM_E_PROVIDER_FAILURE, "the provider failed"),
      TESSEL_STATUS(WBEM_E_TYPE_MISMATCH, "type mismatch"),
      TESSEL_STATUS(WBEM_E_OUT_OF_MEMORY, "out of memory"),
      TESSEL_STATUS(WBEM_E_INVALID_PARAMETER, "invalid parameter"),
      TESSEL_STATUS(WBEM_E_NOT_SUPPORTED, "not supported"),
      TESSEL_STATUS(WBEM_E_INVALID_NAMESPACE, "unknown namespace"),
      TESSEL_STATUS(WBEM_E_INVALID_OBJECT, "not a valid object of its class"),
      TESSEL_STATUS(WBEM_E_INVALID_CLASS, "unknown class"),
      TESSEL_STATUS(WBEM_E_PROVIDER_LOAD_FAILURE, "the provider could not be loaded"),
      TESSEL_STATUS(WBEM_E_INVALID_OPERATION, "operation not allowed"),
      TESSEL_STATUS(WBEM_E_INVALID_QUERY, "query not understood"),
      TESSEL_STATUS(WBEM_E_INVALID_QUERY_TYPE, "query language not WQL"),
      TESSEL_STATUS(WBEM_E_ALREADY_EXISTS, "it exists already"),
      TESSEL_STATUS(WBEM_E_UNEXPECTED, "unexpected failure"),
      TESSEL_STATUS(WBEM_E_READ_ONLY, "read-only"),
      TESSEL_STATUS(WBEM_E_PROVIDER_NOT_CAPABLE, "the provider cannot do that"),
      TESSEL_STATUS(WBEM_E_ILLEGAL_NULL, "a key has no value"),
      TESSEL_STATUS(WBEM_E_INVALID_PROPERTY_TYPE, "invalid property type"),
      TESSEL_STATUS(WBEM_E_VALUE_OUT_OF_RANGE, "value out of range"),
      TESSEL_STATUS(WBEM_E_SYSTEM_PROPERTY, "a system property"),
      TESSEL_STATUS(WBEM_E_SHUTTING_DOWN, "shutting down"),
      TESSEL_STATUS(WBEM_E_INVALID_OBJECT_PATH, "malformed object path"),
      TESSEL_STATUS(E_OUTOFMEMORY, "out of memory"),
      TESSEL_STATUS(E_INVALIDARG, "invalid argument"),
      TESSEL_STATUS(E_FAIL, "failed"),
      TESSEL_STATUS(E_NOTIMPL, "not implemented"),
      TESSEL_STATUS(E_NOINTERFACE, "no such interface"),
  };
#undef TESSEL_STATUS
  // The code as the platform's tools show it: unsigned, eight hex digits.
  char code[16];
  // HRESULT is signed; passing through ULONG prints its bit pattern, so -1 prints as 0xFFFFFFFF.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  for (const Known& entry : known) {
    // A status in the table gives its text, then the code and name in parentheses; any other gives
    // "status" and the code only.
    if (entry.status == hr) return std::string(entry.text) + " (" + code + " " + entry.name + ")";
  }
  return std::string("status ") + code;
}

HostSession::HostSession(const fs::path& stateDirectory,
                         std::shared_ptr<cim::ProviderActivator> activator, Access access)
    : stateDirectory_(stateDirectory), manager_(std::move(activator)) {
  // The schema is compiled into the manager on every session before any store opens, so its
  // classes exist even when no repository file does; a failure there raises CommandError from
  // load, without the state directory's name.
  const fs::path schema = CIMHOST_SCHEMA_DIR;
  for (const char* file : {"suite.mof", "registration.mof"}) {
    load(readTextFile(schema / file), (schema / file).string());
  }
  const fs::path file = storeFile(stateDirectory_);
  std::error_code missing;
  // Tested before the write branch, which would create the file: a reading session on a fresh
  // state directory opens no store. The error code only keeps the test from throwing; an error
  // reads as a missing file.
  const bool exists = fs::exists(file, missing);
  try {
    if (access == Access::kWrite) {
      createStateDirectories(file.parent_path());
      // The second argument is false here, while the reading branch passes true exactly when
      // <state>/cim cannot be written.
      store_ = std::make_shared<cim::SqliteStore>(file, false);
      setStateFileModes(file);
      // The write lock, before the store is read: what the command reads is
      // what it changes.
      unit_ = store_->beginUnit();
    } else if (exists) {
      store_ =
          std::make_shared<cim::SqliteStore>(file, !isWritableDirectory(stateDirectory_ / "cim"));
    }
    if (store_) {
      // openStore loads the stored classes and instances over the compiled schema; a failure means
      // the file's contents do not load.
      if (const auto error = manager_.openStore(store_)) {
        failWith("the repository store does not load: " + error->text() + "; restore " +
                 file.string() + " from a backup (see cimhost check)");
      }
    }
  } catch (const cim::StoreError& error) {
    // A StoreError from opening the store or beginning the unit becomes a CommandError naming the
    // state directory.
    failWith(error.what());
  }
  // Taken after the store is opened, so root\cimv2 serves what the store holds.
  services_ = manager_.services();
}

void HostSession::failWith(const std::string& cause) const {
  throw CommandError("state directory " + stateDirectory_.string() + ": " + cause);
}

void HostSession::load(const std::string& text, const std::string& name) {
  if (const auto error = manager_.compileMof(text, name)) throw CommandError(error->text());
}

void HostSession::compile(const std::string& text, const std::string& name) {
  if (const auto error = manager_.compileMof(text, name)) {
    // The compile may fail because a write to the store failed underneath it; that store error is
    // raised first, naming the state directory and the real cause.
    throwIfStoreFailed();
    throw CommandError(error->text());
  }
}

void HostSession::commit() {
  // Checked first, so changes after a failed write are never committed as if whole.
  throwIfStoreFailed();
  // A reading session, or one already committed, has no unit: commit then does nothing.
  if (!unit_) return;
  try {
    unit_->commit();
  } catch (const cim::StoreError& error) {
    failWith(std::string("not saved: ") + error.what());
  }
  // Reached only on success, since failWith always throws; a second commit then returns at the
  // check above.
  unit_.reset();
}

void HostSession::throwIfStoreFailed() const {
  if (!store_) return;
  const std::string error = store_->lastError();
  if (!error.empty()) failWith("not saved: " + error);
}

ComPtr<IWbemClassObject> HostSession::classObject(const std::string& name) const {
  ComPtr<IWbemClassObject> object;
  const WideString wide = utf8ToWide(name);
  // Checked as an identifier before use as an object path, so a path with keys, which would fetch
  // an instance, is refused as an unknown class.
  if (!cim::isIdentifier(wide) || wide.empty()) throw CommandError("unknown class " + name);
  const UniqueBstr path(SysAllocString(wide.c_str()));
  if (FAILED(services_->GetObject(path.get(), 0, nullptr, object.put(), nullptr))) {
    throw CommandError("unknown class " + name);
  }
  return object;
}

fs::path HostSession::check() {
  // Without a store (a reading session on a fresh state directory) there is nothing to check, and
  // the empty path says so.
  if (!store_) return {};
  std::vector<std::string> problems;
  try {
    problems = store_->integrityProblems();
  } catch (const cim::StoreError& error) {
    failWith(error.what());
  }
  if (!problems.empty()) {
    std::string text;
    // The problems are joined with "; " into one message.
    for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
    const fs::path file = storeFile(stateDirectory_);
    failWith(file.string() + " is damaged (" + text + "): restore it from a backup");
  }
  return storeFile(stateDirectory_);
}

fs::path HostSession::storeFile(const fs::path& stateDirectory) {
  return stateDirectory / "cim" / "repository.db";
}

}  // namespace tessel::cimhost
