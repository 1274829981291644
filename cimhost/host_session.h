// The object manager as the host runs it on the machine's state directory:
// the suite's schema (schema/suite.mof and schema/registration.mof), then
// the repository store <state>/cim/repository.db (SQLite) with every class
// compiled and every instance written or deleted since.
//
// A session that writes holds the store's write lock from before it reads
// the store until it commits or goes: one command is one transaction, so
// concurrent commands never lose each other's changes, and a command that
// fails (or is killed) leaves the store as the last committed command left
// it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cim/object_manager.h"
#include "cim/sqlite_store.h"
#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::cimhost {

class HostSession {
 public:
  enum class Access { kRead, kWrite };

  // Opens the repository kept in `stateDirectory`, creating providers
  // through `activator`; `access` says whether the command changes it.
  // Raises CommandError (naming the state directory and the cause) when the
  // store cannot be opened, is damaged, or does not compile.
  HostSession(const std::filesystem::path& stateDirectory,
              std::shared_ptr<cim::ProviderActivator> activator, Access access);

  // root\cimv2.
  IWbemServices* services() const { return services_.get(); }

  // Compiles the MOF `text` of the file `name` into the repository (and its
  // store).  Raises CommandError with the compiler's line when it does not
  // compile: then nothing was loaded or kept.
  void compile(const std::string& text, const std::string& name);

  // The class object `name`; raises CommandError for a class the
  // repository lacks.
  ComPtr<IWbemClassObject> classObject(const std::string& name) const;

  // Returns when every event raised so far has been handed to its
  // consumers.
  void waitForEvents() { manager_.waitForEvents(); }
  // Returns when the events raised so far and what their consumers' work
  // raises or writes in turn have been handled (see ObjectManager::settle).
  void settle(const std::function<bool()>& consumersBusy) { manager_.settle(consumersBusy); }
  // How many deliveries to consumers have failed, and why the last did.
  cim::DeliveryFailures deliveryFailures() const { return manager_.deliveryFailures(); }

  // Keeps the command's changes so far and releases the write lock (other
  // processes see them from then on; a later call has nothing to keep).
  // Raises CommandError naming the state directory and the cause when they
  // could not be committed.
  void commit();
  // Raises CommandError naming the state directory and the cause when a
  // write to the store failed during the command; returns otherwise.
  void throwIfStoreFailed() const;

  // Verifies the repository store: SQLite's integrity check over the whole
  // file (its contents loaded when the session opened).  Raises
  // CommandError naming the file, what is wrong and what to restore.  The
  // store's file, or empty when there is none yet.
  std::filesystem::path check();

  // The repository store's database.
  static std::filesystem::path storeFile(const std::filesystem::path& stateDirectory);

 private:
  void load(const std::string& text, const std::string& name);
  [[noreturn]] void failWith(const std::string& cause) const;

  const std::filesystem::path stateDirectory_;
  cim::ObjectManager manager_;
  std::shared_ptr<cim::SqliteStore> store_;
  std::unique_ptr<cim::RepositoryStore::Unit> unit_;
  ComPtr<IWbemServices> services_;
};

// The text of the file `path`; raises CommandError when it cannot be read.
std::string readTextFile(const std::filesystem::path& path);

// The message of the status `hr` that the object manager answered, for
// example "not found (WBEM_E_NOT_FOUND)".
std::string statusText(HRESULT hr);

}  // namespace tessel::cimhost
