// Event delivery: every event raised in a namespace (indicated through the
// object sink, or an instance operation of PutInstance and DeleteInstance)
// is matched, on the dispatcher's own thread and in the order raised,
// against the event filters bound by __FilterToConsumerBinding to logical
// consumers.  For each match the consumer provider registered for the
// consumer's class (__EventConsumerProviderRegistration naming a
// __Win32Provider and its CLSID) is created through the provider activator
// and initialised once with the namespace, asked once per logical consumer
// for its sink (FindConsumer), and handed the event (IndicateToConsumer).
//
// Raising never waits for delivery, so a consumer may raise further events
// or change instances from within its delivery.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cim/delivery_failures.h"
#include "cim/event_query.h"
#include "cim/internal/cim_namespace.h"
#include "cim/provider_activator.h"

namespace tessel::cim {

class EventDispatcher {
 public:
  // The IWbemServices of a namespace, handed to providers' Initialize.
  using ServicesFactory = std::function<ComPtr<IWbemServices>(const std::shared_ptr<Namespace>&)>;

  EventDispatcher(std::shared_ptr<ProviderActivator> activator, ServicesFactory services);
  ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // Queues `event`, an object of `ns`, for delivery; does nothing once the
  // dispatcher has shut down.
  void raise(std::shared_ptr<Namespace> ns, ObjectState event);

  // Returns when every event raised before (and while) waiting has been
  // handed to its consumers; true when any event was handed over since the
  // previous wait returned (or since the start).
  bool waitUntilIdle();

  // How many deliveries to a bound consumer failed so far (its provider
  // could not be created, gave no sink, or refused the event), and why the
  // last one failed.
  using Failures = DeliveryFailures;
  Failures failures() const;

  // Delivers what is queued, stops the delivery thread and releases the
  // providers, consumer sinks and the activator; later events are dropped.
  // The activator's class factories may hold objects of this manager (a
  // provider's namespace, say), which hold the dispatcher: kept after
  // shutdown, they would keep each other alive.
  void shutdown();

 private:
  struct Queued {
    std::shared_ptr<Namespace> ns;
    ObjectState event;
  };
  struct Provider {
    ComPtr<IWbemEventConsumerProvider> consumerProvider;
    std::map<WideString, ComPtr<IWbemUnboundObjectSink>> sinks;  // by consumer path
  };

  void run();
  void deliver(const Queued& item);
  void noteFailure(const ObjectState& consumer, const std::string& why);
  // The consumer provider of `clsid` for `ns`, created and initialised at
  // its first use; null when it cannot be.
  Provider* provider(const std::shared_ptr<Namespace>& ns, const GUID& clsid);
  // The CLSID of the provider registered for the consumer class of
  // `consumer`, if any.
  std::optional<GUID> consumerProviderClsid(Namespace& ns, const ObjectState& consumer);

  const ServicesFactory servicesFactory_;

  mutable std::mutex mutex_;
  Failures failures_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Queued> queue_;
  bool busy_ = false;
  std::size_t handled_ = 0;            // events taken from the queue and handed over
  std::size_t handledAtLastWait_ = 0;  // handled_ when the last wait returned
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread thread_;

  // Used by the delivery thread only (and by shutdown after it has ended).
  std::shared_ptr<ProviderActivator> activator_;
  std::map<WideString, Provider> providers_;                 // by namespace and CLSID
  std::map<WideString, std::optional<EventQuery>> queries_;  // by query text
};

}  // namespace tessel::cim
