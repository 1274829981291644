// The embedded CIM object manager: WMI's stand-in for the tests and the
// command-line host.  It starts with root\cimv2 and the system classes,
// compiles MOF into its repository, hands out IWbemServices of its
// namespaces, delivers events to consumer providers, and (given a repository
// store) keeps what changes after the schema across restarts.
//
//   ObjectManager manager(activator);
//   manager.compileMofFile("schema/suite.mof");
//   manager.openStore(std::make_shared<SqliteStore>(stateDirectory / "repository.db", false));
//   ComPtr<IWbemServices> services = manager.services();
//
// All of it may be used from many threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cim/delivery_failures.h"
#include "cim/mof_error.h"
#include "cim/provider_activator.h"
#include "cim/repository_store.h"
#include "common/ascii.h"
#include "common/com_ptr.h"

namespace tessel::cim {

struct ManagerCore;

class ObjectManager {
 public:
  // A manager whose consumer providers are created through `activator`;
  // without one, events reach no provider.  Its objects report this
  // computer's name as __SERVER.
  explicit ObjectManager(std::shared_ptr<ProviderActivator> activator = nullptr);
  // Delivers the events raised so far, then releases every provider.
  ~ObjectManager();
  ObjectManager(const ObjectManager&) = delete;
  ObjectManager& operator=(const ObjectManager&) = delete;

  // Compiles the MOF text `source` named `fileName`: nothing, or the error
  // that kept the whole file out.
  std::optional<MofError> compileMof(std::string_view source, std::string_view fileName);
  // Compiles the MOF file `path`.
  std::optional<MofError> compileMofFile(const std::filesystem::path& path);

  // Loads the contents of `store`, after the schema, and writes every later
  // change to it: PutInstance, DeleteInstance and compiled MOF.  A store
  // whose contents do not compile is left alone and not used.  Raises
  // StoreError when the store cannot be read.
  std::optional<MofError> openStore(std::shared_ptr<RepositoryStore> store);
  // Why the last write to the store failed; empty if none did.
  std::string storeError() const;

  // The IWbemServices of the namespace `path`; null if there is no such
  // namespace.
  ComPtr<IWbemServices> services(WideView path = WIDE("root\\cimv2"));

  // Returns when every event raised so far has been handed to its consumers
  // (not to be called from within a consumer's delivery); true when any
  // event was handed over since the previous wait returned.
  bool waitForEvents();
  // Returns when the events raised so far, and all that the consumers'
  // work raises in turn, have been handled: repeats {wait until
  // `consumersBusy` answers false; waitForEvents} until a round hands
  // nothing over.  `consumersBusy` tells whether work that consumers
  // started on threads of their own is still running.  Called before the
  // manager goes, it keeps that work from losing events or writes to a
  // manager that has shut down.
  void settle(const std::function<bool()>& consumersBusy);
  // How many deliveries to bound consumers have failed so far, and why the
  // last one did.
  DeliveryFailures deliveryFailures() const;

  // The computer name the objects report as __SERVER.
  const WideString& serverName() const;

  // How long a call to a provider may take to end before it fails with
  // WBEM_E_PROVIDER_FAILURE (60 seconds unless set).
  void setProviderCallLimit(std::chrono::milliseconds limit);
  // How often a provider used a call's sink after the call had ended or
  // been given up (each such use is ignored).
  long providerProtocolFaults() const;

 private:
  // Asks the event providers with bound filters for their events (after
  // MOF that may have added registrations or bindings).
  void startEventProviders();

  std::shared_ptr<ManagerCore> core_;
};

// This computer's NetBIOS name, as GetComputerNameW reports it.
WideString computerName();

}  // namespace tessel::cim
