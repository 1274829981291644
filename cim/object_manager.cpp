// The object manager's public face over its core.
#include "cim/object_manager.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "cim/internal/manager_core.h"
#include "cim/internal/mof_compiler.h"
#include "cim/internal/services.h"
#include "cim/internal/system_schema.h"
#include "common/file_text.h"

namespace tessel::cim {

// On success size holds the characters written without the terminator, so the name carries no
// trailing null; on failure "LOCALHOST" is used.
WideString computerName() {
  WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buffer, &size)) return WideString(WIDE("LOCALHOST"));
  return WideString(buffer, size);
}

ObjectManager::ObjectManager(std::shared_ptr<ProviderActivator> activator)
    : core_(ManagerCore::create(computerName(), std::move(activator))) {
  MofOptions options;
  options.systemClasses = true;
  // The system classes are part of the program: failing to compile them is
  // a defect, not a condition to report.
  if (auto error =
          cim::compileMof(core_->repository, systemSchemaMof(), "<system classes>", options)) {
    throw std::logic_error(error->text());
  }
  // The system classes have just been compiled into root\cimv2, so its class list at this point is
  // exactly the system set.
  const auto root = core_->repository.findNamespace(WIDE("root\\cimv2"));
  core_->repository.setSystemClasses(root->classes());
}

ObjectManager::~ObjectManager() {
  core_->dispatcher->shutdown();
  core_->providers->shutdown();
}

std::optional<MofError> ObjectManager::compileMof(std::string_view source,
                                                  std::string_view fileName) {
  // Event providers are started again only after a successful compile, since a failed file loaded
  // nothing that could add registrations or bindings.
  auto error = cim::compileMof(core_->repository, source, fileName);
  if (!error) startEventProviders();
  return error;
}

std::optional<MofError> ObjectManager::compileMofFile(const std::filesystem::path& path) {
  std::string text;
  std::string reason;
  if (!readFile(path, &text, &reason)) return MofError{path.string(), 0, 0, reason};
  return compileMof(text, path.string());
}

std::optional<MofError> ObjectManager::openStore(std::shared_ptr<RepositoryStore> store) {
  MofOptions options;
  options.storedContents = true;
  // The store's contents are compiled as MOF under the store's name. On an error the store is
  // neither attached nor used, and no providers are started.
  if (auto error = cim::compileMof(core_->repository, store->contents(), store->name(), options)) {
    return error;
  }
  // Attaching comes only after the contents compile, so the store is used only once what it holds
  // is known to load.
  core_->repository.attachStore(std::move(store));
  startEventProviders();
  return std::nullopt;
}

void ObjectManager::startEventProviders() {
  // Every namespace is visited, not only those the last MOF touched.
  for (const std::shared_ptr<Namespace>& ns : core_->repository.namespaces()) {
    core_->providers->startEventProviders(ns);
  }
}

void ObjectManager::setProviderCallLimit(std::chrono::milliseconds limit) {
  core_->providers->setCallLimit(limit);
}

long ObjectManager::providerProtocolFaults() const {
  return core_->providers->protocolFaults();
}

std::string ObjectManager::storeError() const {
  const auto store = core_->repository.store();
  // With no store attached the answer is an empty string.
  return store ? store->lastError() : std::string();
}

ComPtr<IWbemServices> ObjectManager::services(WideView path) {
  auto ns = core_->repository.findNamespace(path);
  if (!ns) return nullptr;
  return makeServices(core_, std::move(ns));
}

bool ObjectManager::waitForEvents() {
  return core_->dispatcher->waitUntilIdle();
}

void ObjectManager::settle(const std::function<bool()>& consumersBusy) {
  // Polls every 2 ms while consumers are busy, then waits for delivery. The outer loop repeats as
  // long as waitForEvents reports that something was handed over, since that delivery may have
  // started more consumer work.
  do {
    while (consumersBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (waitForEvents());
}

DeliveryFailures ObjectManager::deliveryFailures() const {
  return core_->dispatcher->failures();
}

const WideString& ObjectManager::serverName() const {
  return core_->repository.server();
}

}  // namespace tessel::cim
