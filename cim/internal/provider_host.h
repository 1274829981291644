// The providers that serve classes of the repository, read from the
// registrations as WMI reads them: a class with the qualifiers `dynamic`
// and `provider("<name>")` is served by the __Win32Provider of that name,
// created through the provider activator by its CLSID and initialised once
// per namespace (one object per namespace and provider, whatever roles it
// has).  Its __InstanceProviderRegistration says which instance operations
// it supports, a __MethodProviderRegistration that it runs methods, and an
// __EventProviderRegistration which events it raises: as soon as a filter
// for one of those event classes (or a superclass of one) is bound to a
// consumer, the provider is asked once to provide its events, into a sink
// that raises them in the namespace.
//
// Calls to a provider go through a RequestSink and wait for their end up to
// the call limit.  A provider is created and initialised under a lock of
// its own, so its Initialize must not call its own provider-backed classes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cim/internal/cim_namespace.h"
#include "cim/provider_activator.h"

namespace tessel::cim {

class ProviderHost {
 public:
  using ServicesFactory = std::function<ComPtr<IWbemServices>(const std::shared_ptr<Namespace>&)>;
  using SinkFactory = std::function<ComPtr<IWbemObjectSink>(const std::shared_ptr<Namespace>&)>;

  // `services` gives the namespace handed to Initialize, `eventSink` the
  // sink handed to ProvideEvents.  Without an activator no provider runs.
  ProviderHost(std::shared_ptr<ProviderActivator> activator, ServicesFactory services,
               SinkFactory eventSink);
  ~ProviderHost();
  ProviderHost(const ProviderHost&) = delete;
  ProviderHost& operator=(const ProviderHost&) = delete;

  // The name of the provider serving `definition`, or nothing for a class
  // whose instances the repository keeps.
  static std::optional<WideString> providerOf(const ClassDefinition& definition);

  enum class Role { Get, Put, Delete, Enumerate, Method };

  // What one call to a provider answered: the status that ended it and
  // the objects indicated.
  struct Answer {
    HRESULT status = S_OK;
    std::vector<ObjectState> objects;
  };

  // Calls provider `name` of `ns` in `role`: `start` gets the provider's
  // IWbemServices and the call's sink and returns what the entry point
  // returned.  WBEM_E_PROVIDER_NOT_CAPABLE when the provider is not
  // registered for the role (or lacks IWbemServices),
  // WBEM_E_PROVIDER_LOAD_FAILURE when it cannot be created or initialised;
  // otherwise the entry point's failure, or the status its SetStatus
  // reported, or WBEM_E_PROVIDER_FAILURE when the call did not end within
  // the call limit.
  Answer call(const std::shared_ptr<Namespace>& ns, WideView name, Role role,
              const std::function<HRESULT(IWbemServices*, IWbemObjectSink*)>& start);

  // Asks each event provider of `ns` with a bound filter for its events to
  // provide them, once per provider.
  void startEventProviders(const std::shared_ptr<Namespace>& ns);

  // How long a call may take to end (60 seconds unless set).
  void setCallLimit(std::chrono::milliseconds limit);
  // The provider protocol faults seen: sinks used after their call ended
  // or was given up.
  long protocolFaults() const noexcept;

  // Releases every provider and the activator; later calls answer
  // WBEM_E_SHUTTING_DOWN.  The activator's class factories may hold objects
  // of this manager (a provider's namespace, say), which hold the host: kept
  // after shutdown, they would keep each other alive.
  void shutdown();

 private:
  struct Entry;
  // The initialised provider of `clsid` in `ns`.
  HRESULT provider(const std::shared_ptr<Namespace>& ns, const GUID& clsid, ComPtr<IUnknown>* out,
                   std::shared_ptr<Entry>* entry);

  std::shared_ptr<ProviderActivator> activator_;  // under mutex_; null after shutdown
  const ServicesFactory servicesFactory_;
  const SinkFactory sinkFactory_;
  const std::shared_ptr<std::atomic<long>> faults_;
  std::atomic<long long> limitMilliseconds_{60000};

  std::mutex mutex_;
  bool stopped_ = false;
  std::map<WideString, std::shared_ptr<Entry>> entries_;  // by namespace and CLSID
};

}  // namespace tessel::cim
