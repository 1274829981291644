// The delivery thread: filters, bindings, consumer provider registrations and
// the providers created for them.
#include "cim/internal/event_dispatcher.h"

#include <chrono>
#include <cstdio>

#include "cim/guid_text.h"
#include "cim/internal/instance_key.h"
#include "cim/internal/provider_creation.h"
#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"
#include "common/text_conversion.h"

namespace tessel::cim {

// The activator is held until shutdown swaps it out; after that, no provider can be created.
EventDispatcher::EventDispatcher(std::shared_ptr<ProviderActivator> activator,
                                 ServicesFactory services)
    : servicesFactory_(std::move(services)), activator_(std::move(activator)) {}

EventDispatcher::~EventDispatcher() {
  shutdown();
}

// The delivery thread is started on the first event, under the lock, so at most one is ever
// created. Once stopping_ is set, events are dropped without being queued.
void EventDispatcher::raise(std::shared_ptr<Namespace> ns, ObjectState event) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  queue_.push_back(Queued{std::move(ns), std::move(event)});
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

bool EventDispatcher::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  // Waits until the queue is empty and no item is mid-delivery, so an event being delivered when
  // the wait starts is included.
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  // handled_ is compared with its value at the previous return, which tells the caller whether
  // anything was delivered in between.
  const bool handled = handled_ != handledAtLastWait_;
  handledAtLastWait_ = handled_;
  return handled;
}

EventDispatcher::Failures EventDispatcher::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void EventDispatcher::noteFailure(const ObjectState& consumer, const std::string& why) {
  // The consumer is named by its relative path, or by its class name when it has no usable key.
  const std::string name = wideToUtf8(
      relativePath(*consumer.definition, consumer.values).value_or(consumer.definition->name));
  std::lock_guard lock(mutex_);
  ++failures_.count;
  failures_.last = "consumer " + name + ": " + why;
}

void EventDispatcher::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A second call returns at once; the destructor calls this too, so an explicit shutdown
    // followed by destruction is harmless.
    if (stopped_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // The join is skipped when shutdown runs on the delivery thread itself, for example from within
  // a consumer, since joining there would wait on itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::map<WideString, Provider> providers;
  std::shared_ptr<ProviderActivator> activator;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    providers.swap(providers_);
    activator.swap(activator_);
    queries_.clear();
  }
  // The providers go last, outside the lock: releasing them may call back.
  providers.clear();
}

void EventDispatcher::run() {
  for (;;) {
    Queued item;
    {
      std::unique_lock lock(mutex_);
      // Wakes on stopping_ too, but returns only once the queue is empty, so events already queued
      // are still delivered before the thread ends.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    // A delivery that fails takes nothing else with it.
    absorbed([&] { deliver(item); });
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      ++handled_;
      // Waiters are woken only when nothing is left to deliver.
      if (queue_.empty()) idle_.notify_all();
    }
  }
}

void EventDispatcher::deliver(const Queued& item) {
  Namespace& ns = *item.ns;
  std::vector<ObjectState> bindings;
  if (FAILED(ns.instancesOf(WIDE("__FilterToConsumerBinding"), true, &bindings))) return;
  for (const ObjectState& binding : bindings) {
    const auto filter = ns.resolve(stringValue(binding, WIDE("Filter")));
    if (!filter) continue;
    // A filter with no Query is matched through the empty query text.
    const WideString text = stringValue(*filter, WIDE("Query")).value_or(WideString());
    auto cached = queries_.find(text);
    // Parse results are cached by query text, failures included (held as no query), so a bad query
    // is parsed once and then never matches.
    if (cached == queries_.end()) {
      auto parsed = parseEventQuery(text);
      std::optional<EventQuery> query;
      if (auto* q = std::get_if<EventQuery>(&parsed)) query = std::move(*q);
      cached = queries_.emplace(text, std::move(query)).first;
    }
    if (!cached->second || !eventMatches(*cached->second, item.event)) continue;

    const auto consumer = ns.resolve(stringValue(binding, WIDE("Consumer")));
    if (!consumer) continue;
    const auto clsid = consumerProviderClsid(ns, *consumer);
    if (!clsid) {
      noteFailure(*consumer, "no consumer provider is registered for its class");
      continue;
    }
    Provider* entry = provider(item.ns, *clsid);
    if (entry == nullptr) {
      noteFailure(*consumer, "its consumer provider could not be started");
      continue;
    }

    // Sinks are keyed by the normalised path, so texts naming the same consumer in different
    // letter case share one sink.
    const WideString consumerKey = normaliseReference(
        relativePath(*consumer->definition, consumer->values).value_or(WideString()));
    // operator[] inserts an empty entry; on failure it is erased, so the next event asks
    // FindConsumer again.
    ComPtr<IWbemUnboundObjectSink>& sink = entry->sinks[consumerKey];
    if (!sink) {
      ComPtr<IWbemClassObject> logical = makeObject(*consumer);
      if (FAILED(entry->consumerProvider->FindConsumer(logical.get(), sink.put())) || !sink) {
        entry->sinks.erase(consumerKey);
        noteFailure(*consumer, "its provider gave no sink for it");
        continue;
      }
    }
    ComPtr<IWbemClassObject> logical = makeObject(*consumer);
    ComPtr<IWbemClassObject> event = makeObject(item.event);
    IWbemClassObject* events[] = {event.get()};
    ComPtr<IWbemUnboundObjectSink> target = sink;  // the map may change during the call
    const HRESULT hr = target->IndicateToConsumer(logical.get(), 1, events);
    if (FAILED(hr)) {
      char code[24];
      // The failing status is written as eight upper-case hex digits after "0x".
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
      noteFailure(*consumer, std::string("its sink refused the event with status ") + code);
    }
  }
}

std::optional<GUID> EventDispatcher::consumerProviderClsid(Namespace& ns,
                                                           const ObjectState& consumer) {
  std::vector<ObjectState> registrations;
  if (FAILED(ns.instancesOf(WIDE("__EventConsumerProviderRegistration"), true, &registrations))) {
    return std::nullopt;
  }
  for (const ObjectState& registration : registrations) {
    // A registration is skipped when it lacks ConsumerClassNames or that value is not a string
    // array.
    const int index = registration.definition->findProperty(WIDE("ConsumerClassNames"));
    if (index < 0) continue;
    const auto names = registration.values[static_cast<std::size_t>(index)].asStrings();
    if (!names) continue;
    bool registered = false;
    // A registration applies when the consumer's class isA any listed name. The first applicable
    // registration whose provider has a parseable CLSID wins, in the order instancesOf returned
    // them.
    for (const WideString& name : *names) registered = registered || consumer.definition->isA(name);
    if (!registered) continue;
    const auto provider = ns.resolve(stringValue(registration, WIDE("Provider")));
    if (!provider) continue;
    if (const auto clsid = stringValue(*provider, WIDE("CLSID"))) {
      if (auto guid = parseGuid(*clsid)) return guid;
    }
  }
  return std::nullopt;
}

EventDispatcher::Provider* EventDispatcher::provider(const std::shared_ptr<Namespace>& ns,
                                                     const GUID& clsid) {
  // The key is the lower-cased namespace path, a "|" and the CLSID, so one provider instance is
  // kept per namespace and CLSID.
  const WideString key = lowerCaseAscii(ns->path()) + WIDE("|") + formatGuid(clsid);
  const auto found = providers_.find(key);
  if (found != providers_.end()) return &found->second;
  // After shutdown the activator is null, so no provider is created and the delivery fails.
  if (!activator_) return nullptr;
  const ComPtr<IUnknown> object = createInitialisedProvider(
      *activator_, clsid, [&] { return servicesFactory_(ns); }, ns->path());
  if (!object) return nullptr;
  Provider entry;
  entry.consumerProvider = object.tryAs<IWbemEventConsumerProvider>();
  // An object lacking IWbemEventConsumerProvider is not cached, so creation is tried again on the
  // next matching event.
  if (!entry.consumerProvider) return nullptr;
  return &providers_.emplace(key, std::move(entry)).first->second;
}

}  // namespace tessel::cim
