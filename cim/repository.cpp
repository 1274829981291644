// The namespaces of one repository and its file.
#include "cim/repository.h"

#include "cim/persistence.h"

namespace tessel::cim {

Repository::Repository(WideString server) : server_(std::move(server)) {}

std::shared_ptr<Namespace> Repository::findNamespace(WideView path) const {
  std::lock_guard lock(mutex_);
  const auto it = namespaces_.find(lowerCaseAscii(path));
  return it == namespaces_.end() ? nullptr : it->second;
}

std::shared_ptr<Namespace> Repository::openNamespace(WideView path) {
  std::lock_guard lock(mutex_);
  auto& slot = namespaces_[lowerCaseAscii(path)];
  if (!slot) {
    slot = std::make_shared<Namespace>(WideString(path), server_);
    for (const ClassPtr& c : systemClasses_) slot->defineClass(c);
  }
  return slot;
}

std::vector<std::shared_ptr<Namespace>> Repository::namespaces() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Namespace>> all;
  for (const auto& [key, ns] : namespaces_) all.push_back(ns);
  return all;
}

void Repository::setSystemClasses(std::vector<ClassPtr> classes) {
  std::lock_guard lock(mutex_);
  systemClasses_ = std::move(classes);
}

ClassPtr Repository::systemClass(WideView name) const {
  std::lock_guard lock(mutex_);
  for (const ClassPtr& c : systemClasses_) {
    if (equalsIgnoreCase(c->name, name)) return c;
  }
  return nullptr;
}

void Repository::attachFile(std::filesystem::path path) {
  std::lock_guard lock(fileMutex_);
  file_ = std::move(path);
}

bool Repository::save(std::string* error) {
  // One save at a time, each taking its snapshot after the changes that
  // preceded it: the last save to finish wrote the latest state.
  std::lock_guard lock(fileMutex_);
  if (file_.empty()) return true;
  return writeFileAtomically(file_, repositoryText(namespaces()), error);
}

}  // namespace tessel::cim
