// The repository: the namespaces of one object manager, the system classes
// every namespace starts with, the lock that lets one MOF compilation run at
// a time, and the store that every change after the schema is written to.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cim/internal/cim_namespace.h"
#include "cim/repository_store.h"

namespace tessel::cim {

class Repository {
 public:
  // A repository whose objects report `server` as their __SERVER.
  explicit Repository(WideString server);

  const WideString& server() const noexcept { return server_; }

  // The namespace `path` (elements separated by backslashes, compared
  // without regard to case), or null.
  std::shared_ptr<Namespace> findNamespace(WideView path) const;
  // The namespace `path`, created with the system classes when it is new.
  std::shared_ptr<Namespace> openNamespace(WideView path);
  std::vector<std::shared_ptr<Namespace>> namespaces() const;

  // The classes that every new namespace starts with.
  void setSystemClasses(std::vector<ClassPtr> classes);
  // The system class `name`, or null.
  ClassPtr systemClass(WideView name) const;

  // Held for the whole of one MOF compilation.
  std::mutex& compileMutex() noexcept { return compileMutex_; }

  // Writes every later change to `store`; the caller has loaded its
  // contents already.
  void attachStore(std::shared_ptr<RepositoryStore> store);
  // The attached store, or null.
  std::shared_ptr<RepositoryStore> store() const;

 private:
  const WideString server_;
  mutable std::mutex mutex_;
  std::map<WideString, std::shared_ptr<Namespace>> namespaces_;  // folded path -> namespace
  std::vector<ClassPtr> systemClasses_;
  std::mutex compileMutex_;
  std::shared_ptr<RepositoryStore> store_;
};

}  // namespace tessel::cim
