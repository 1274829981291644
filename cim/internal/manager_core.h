// What the COM objects of one object manager share: the repository and the
// event dispatcher.
// Services and sinks hold it by shared pointer, so it outlives the
// ObjectManager that made it for as long as a client holds one of them.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "cim/internal/event_dispatcher.h"
#include "cim/internal/provider_host.h"
#include "cim/internal/repository.h"

namespace tessel::cim {

struct ManagerCore : std::enable_shared_from_this<ManagerCore> {
  // A core whose objects report `server` and whose event consumers are
  // created through `activator` (none: events reach no provider).
  static std::shared_ptr<ManagerCore> create(WideString server,
                                             std::shared_ptr<ProviderActivator> activator);

  // Raises the instance operation event `className` (one of the three
  // __Instance...Event classes) for `target`, with `previous` for a
  // modification.
  void raiseInstanceEvent(const std::shared_ptr<Namespace>& ns, const char* className,
                          const ObjectState& target, const ObjectState* previous);

  Repository repository;
  std::unique_ptr<EventDispatcher> dispatcher;
  // The providers of the provider-backed classes and of events.
  std::unique_ptr<ProviderHost> providers;

 private:
  explicit ManagerCore(WideString server);
};

}  // namespace tessel::cim
