// The namespaces of one repository and its store.
#include "cim/internal/repository.h"

namespace tessel::cim {

Repository::Repository(WideString server) : server_(std::move(server)) {}

// The key is the path after lowerCaseAscii, the same folding openNamespace stores under, so
// "ROOT\\Default" finds a namespace opened as "root\\default".
std::shared_ptr<Namespace> Repository::findNamespace(WideView path) const {
  std::lock_guard lock(mutex_);
  const auto it = namespaces_.find(lowerCaseAscii(path));
  return it == namespaces_.end() ? nullptr : it->second;
}

// The map's operator[] inserts an empty slot for a new path. The namespace keeps the path as first
// spelled, gets the current system classes, and gets the store only after those classes. A
// namespace that already exists is returned unchanged.
std::shared_ptr<Namespace> Repository::openNamespace(WideView path) {
  std::lock_guard lock(mutex_);
  auto& slot = namespaces_[lowerCaseAscii(path)];
  if (!slot) {
    slot = std::make_shared<Namespace>(WideString(path), server_);
    for (const ClassPtr& c : systemClasses_) slot->defineClass(c);
    if (store_) slot->attachStore(store_);
  }
  return slot;
}

// The namespaces come out ordered by folded path.
std::vector<std::shared_ptr<Namespace>> Repository::namespaces() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Namespace>> all;
  for (const auto& [key, ns] : namespaces_) all.push_back(ns);
  return all;
}

// Namespaces already open keep the classes they were created with; only those opened later get the
// new list.
void Repository::setSystemClasses(std::vector<ClassPtr> classes) {
  std::lock_guard lock(mutex_);
  systemClasses_ = std::move(classes);
}

// Linear search, comparing names without regard to case.
ClassPtr Repository::systemClass(WideView name) const {
  std::lock_guard lock(mutex_);
  for (const ClassPtr& c : systemClasses_) {
    if (equalsIgnoreCase(c->name, name)) return c;
  }
  return nullptr;
}

// The store reaches every namespace open now, and openNamespace attaches it to each namespace
// created later.
void Repository::attachStore(std::shared_ptr<RepositoryStore> store) {
  std::lock_guard lock(mutex_);
  store_ = std::move(store);
  for (const auto& [key, ns] : namespaces_) ns->attachStore(store_);
}

std::shared_ptr<RepositoryStore> Repository::store() const {
  std::lock_guard lock(mutex_);
  return store_;
}

}  // namespace tessel::cim
