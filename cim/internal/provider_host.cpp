// Provider registrations, the providers created for them, and the calls
// made to them.
#include "cim/internal/provider_host.h"

#include <condition_variable>

#include "cim/event_query.h"
#include "cim/guid_text.h"
#include "cim/internal/provider_creation.h"
#include "cim/internal/request_sink.h"
#include "cim/object_path.h"
#include "cim/status.h"
#include "common/ascii.h"
#include "common/com_object.h"
#include "common/entry_guard.h"

namespace tessel::cim {

namespace {

// Looks the property up by name in the instance's class. It answers false when the class has no
// such property, or when the value is not a VT_BOOL or is VARIANT_FALSE, so a missing or null
// Supports… flag counts as "not supported".
bool boolValue(const ObjectState& state, const char* name) {
  const int index = state.definition->findProperty(widen(name));
  if (index < 0) return false;
  const VARIANT& value = state.values[static_cast<std::size_t>(index)].variant();
  return value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
}

// A failed enumeration gives an empty list, never a partial one, so callers treat it as "no such
// instances".
std::vector<ObjectState> instancesOf(const Namespace& ns, const char* className) {
  std::vector<ObjectState> out;
  if (FAILED(ns.instancesOf(widen(className), true, &out))) out.clear();
  return out;
}

// The registration's __Win32Provider, if it is the one named `name` (all
// of them for an empty name).
std::optional<ObjectState> providerOfRegistration(const Namespace& ns,
                                                  const ObjectState& registration, WideView name) {
  // A registration whose Provider reference is missing or resolves to nothing is passed over.
  auto provider = ns.resolve(stringValue(registration, WIDE("Provider")));
  if (!provider) return std::nullopt;
  // Names are compared ignoring case; a provider with no Name never matches a non-empty `name`.
  if (!name.empty() &&
      !equalsIgnoreCase(stringValue(*provider, WIDE("Name")).value_or(WideString()), name)) {
    return std::nullopt;
  }
  return provider;
}

// Whether provider `name` is registered in `ns` for `role`.
bool registeredFor(const Namespace& ns, WideView name, ProviderHost::Role role) {
  using Role = ProviderHost::Role;
  // The Method role reads method registrations; every other role reads instance registrations.
  const char* registrationClass =
      role == Role::Method ? "__MethodProviderRegistration" : "__InstanceProviderRegistration";
  // Several registrations may name the same provider. Any one of them with the role's flag set is
  // enough, so a `break` only moves on to the next registration.
  for (const ObjectState& registration : instancesOf(ns, registrationClass)) {
    if (!providerOfRegistration(ns, registration, name)) continue;
    switch (role) {
      case Role::Get:
        if (boolValue(registration, "SupportsGet")) return true;
        break;
      case Role::Put:
        if (boolValue(registration, "SupportsPut")) return true;
        break;
      case Role::Delete:
        if (boolValue(registration, "SupportsDelete")) return true;
        break;
      case Role::Enumerate:
        if (boolValue(registration, "SupportsEnumeration")) return true;
        break;
      // A method registration has no per-operation flag: its existence alone grants the role.
      case Role::Method:
        return true;
    }
  }
  // No matching registration, or none with the flag set.
  return false;
}

// The CLSID of the __Win32Provider named `name`.
std::optional<GUID> clsidOf(const Namespace& ns, WideView name) {
  // The first provider with this name and a CLSID decides. One with the name but no CLSID is
  // skipped, and the search goes on.
  for (const ObjectState& provider : instancesOf(ns, "__Win32Provider")) {
    if (!equalsIgnoreCase(stringValue(provider, WIDE("Name")).value_or(WideString()), name))
      continue;
    if (const auto text = stringValue(provider, WIDE("CLSID"))) return parseGuid(*text);
  }
  return std::nullopt;
}

// The event class of the WQL event query `text`, if it is one.
std::optional<WideString> eventClassOf(const WideString& text) {
  // A query that does not parse, or is not an event query, gives nothing.
  auto parsed = parseEventQuery(text);
  if (auto* query = std::get_if<EventQuery>(&parsed)) return query->eventClass;
  return std::nullopt;
}

}  // namespace

// One entry per namespace and CLSID. It is shared so that callers keep it after shutdown empties
// the map. `object` stays null until a creation succeeds, so a failed creation is retried by the
// next `provider()`.
struct ProviderHost::Entry {
  std::mutex mutex;  // held while the provider is created and initialised
  ComPtr<IUnknown> object;
  // Guarded by the host's mutex, not the entry's own, because startEventProviders sets it without
  // holding the entry lock.
  bool eventsProvided = false;  // under the host's mutex
};

// The fault counter sits behind a shared_ptr, which lets each RequestSink hold its own reference
// and keep counting without relying on the host.
ProviderHost::ProviderHost(std::shared_ptr<ProviderActivator> activator, ServicesFactory services,
                           SinkFactory eventSink)
    : activator_(std::move(activator)),
      servicesFactory_(std::move(services)),
      sinkFactory_(std::move(eventSink)),
      faults_(std::make_shared<std::atomic<long>>(0)) {}

// Destruction shuts down, so every provider and the activator are released here at the latest.
ProviderHost::~ProviderHost() {
  shutdown();
}

// Both qualifiers are needed. `dynamic` without `provider`, or `provider` on a class that is not
// dynamic, leaves the class to the repository. A provider qualifier that is not a string also
// gives nothing.
std::optional<WideString> ProviderHost::providerOf(const ClassDefinition& definition) {
  if (!definition.qualifiers.isTrue(WIDE("dynamic"))) return std::nullopt;
  const Qualifier* provider = definition.qualifiers.find(WIDE("provider"));
  if (provider == nullptr) return std::nullopt;
  return provider->value.asString();
}

// Atomic: each call reads the limit when it starts waiting, so a change affects calls that begin
// waiting after it.
void ProviderHost::setCallLimit(std::chrono::milliseconds limit) {
  limitMilliseconds_ = limit.count();
}

long ProviderHost::protocolFaults() const noexcept {
  return faults_->load();
}

// Setting `stopped_` and emptying the map under one lock means no later `provider()` can add an
// entry. The activator is dropped at the end of this function, outside the lock.
void ProviderHost::shutdown() {
  std::map<WideString, std::shared_ptr<Entry>> entries;
  std::shared_ptr<ProviderActivator> activator;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    entries.swap(entries_);
    activator.swap(activator_);
  }
  // Released outside the lock: a provider's release may call back.
  for (auto& [key, entry] : entries) {
    // Taking each entry's mutex waits for any creation in progress. That creation sees `stopped_`
    // and does not store its object.
    std::lock_guard lock(entry->mutex);
    entry->object.reset();
  }
}

// The host mutex covers only the map lookup. The entry mutex covers creation, so different
// providers initialise concurrently while one provider is never created twice.
HRESULT ProviderHost::provider(const std::shared_ptr<Namespace>& ns, const GUID& clsid,
                               ComPtr<IUnknown>* out, std::shared_ptr<Entry>* entryOut) {
  std::shared_ptr<Entry> entry;
  std::shared_ptr<ProviderActivator> activator;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return status(WBEM_E_SHUTTING_DOWN);
    activator = activator_;
    std::shared_ptr<Entry>& slot =
        entries_[lowerCaseAscii(ns->path()) + WIDE("|") + formatGuid(clsid)];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
  }
  // The entry is handed out even when creation then fails.
  if (entryOut != nullptr) *entryOut = entry;
  std::lock_guard lock(entry->mutex);
  if (!entry->object) {
    // Not created yet, or its creation failed before: (again) now.
    if (!activator) return status(WBEM_E_PROVIDER_LOAD_FAILURE);
    ComPtr<IUnknown> object = createInitialisedProvider(
        *activator, clsid, [&] { return servicesFactory_(ns); }, ns->path());
    if (!object) return status(WBEM_E_PROVIDER_LOAD_FAILURE);
    // The lock order is entry mutex, then host mutex. shutdown never holds the host mutex while it
    // waits on an entry, so the two cannot deadlock.
    std::lock_guard hostLock(mutex_);
    // An object created while shutdown ran is not kept: it is released here instead of stored.
    if (stopped_) return status(WBEM_E_SHUTTING_DOWN);
    entry->object = std::move(object);
  }
  *out = entry->object;
  return S_OK;
}

// Checks run in a fixed order: registration for the role, then CLSID, then creation, then
// IWbemServices. The first that fails decides the status.
ProviderHost::Answer ProviderHost::call(
    const std::shared_ptr<Namespace>& ns, WideView name, Role role,
    const std::function<HRESULT(IWbemServices*, IWbemObjectSink*)>& start) {
  Answer answer;
  if (!registeredFor(*ns, name, role)) {
    answer.status = status(WBEM_E_PROVIDER_NOT_CAPABLE);
    return answer;
  }
  // A provider registered for the role but with no usable CLSID counts as a load failure, not as
  // incapable.
  const auto clsid = clsidOf(*ns, name);
  if (!clsid) {
    answer.status = status(WBEM_E_PROVIDER_LOAD_FAILURE);
    return answer;
  }
  ComPtr<IUnknown> object;
  answer.status = provider(ns, *clsid, &object, nullptr);
  if (FAILED(answer.status)) return answer;
  const auto services = object.tryAs<IWbemServices>();
  if (!services) {
    answer.status = status(WBEM_E_PROVIDER_NOT_CAPABLE);
    return answer;
  }
  const ComPtr<RequestSink> sink = make<RequestSink>(faults_);
  const HRESULT started = start(services.get(), sink.get());
  if (FAILED(started)) {
    // Abandoning the sink marks the call as given up, so a provider that still reports to it is
    // counted in the faults.
    sink->abandon();
    answer.status = started;
    return answer;
  }
  const auto ended = sink->wait(std::chrono::milliseconds(limitMilliseconds_.load()));
  if (!ended) {
    answer.status = status(WBEM_E_PROVIDER_FAILURE);
    return answer;
  }
  answer.status = *ended;
  // Objects are kept only on success; a failure status drops whatever the provider indicated.
  if (SUCCEEDED(answer.status)) answer.objects = sink->takeObjects();
  return answer;
}

void ProviderHost::startEventProviders(const std::shared_ptr<Namespace>& ns) {
  // The event classes of the filters bound to a consumer.
  std::vector<WideString> bound;
  for (const ObjectState& binding : instancesOf(*ns, "__FilterToConsumerBinding")) {
    const auto filter = ns->resolve(stringValue(binding, WIDE("Filter")));
    if (!filter) continue;
    if (auto eventClass =
            eventClassOf(stringValue(*filter, WIDE("Query")).value_or(WideString()))) {
      bound.push_back(std::move(*eventClass));
    }
  }
  // With no bound filter, no event provider is wanted, so the registrations are not read.
  if (bound.empty()) return;
  for (const ObjectState& registration : instancesOf(*ns, "__EventProviderRegistration")) {
    const auto provider = providerOfRegistration(*ns, registration, WideView());
    if (!provider) continue;
    const int index = registration.definition->findProperty(WIDE("EventQueryList"));
    if (index < 0) continue;
    // EventQueryList must be an array of strings; otherwise the registration is skipped.
    const auto queries = registration.values[static_cast<std::size_t>(index)].asStrings();
    if (!queries) continue;
    bool wanted = false;
    for (const WideString& query : *queries) {
      const auto eventClass = eventClassOf(query);
      const ClassPtr definition = eventClass ? ns->findClass(*eventClass) : nullptr;
      if (!definition) continue;
      // A provider is wanted when one of its event classes is the filter's class or derives from
      // it. For example, a provider raising MyEvent, a subclass of __ExtrinsicEvent, is wanted by
      // a filter on __ExtrinsicEvent.
      for (const WideString& filterClass : bound) wanted = wanted || definition->isA(filterClass);
    }
    if (!wanted) continue;
    // The CLSID comes from the registration's own provider object; clsidOf is not consulted.
    const auto clsid = parseGuid(stringValue(*provider, WIDE("CLSID")).value_or(WideString()));
    if (!clsid) continue;

    ComPtr<IUnknown> object;
    std::shared_ptr<Entry> entry;
    if (FAILED(this->provider(ns, *clsid, &object, &entry))) continue;
    const auto events = object.tryAs<IWbemEventProvider>();
    if (!events) continue;
    {
      std::lock_guard lock(mutex_);
      // The claim is made under the host mutex, so concurrent bindings ask a provider only once.
      // `continue` leaves the block and releases the lock.
      if (stopped_ || entry->eventsProvided) continue;
      entry->eventsProvided = true;  // claimed: one ProvideEvents per provider
    }
    const ComPtr<IWbemObjectSink> sink = sinkFactory_(ns);
    // ProvideEvents runs without any host lock held, since the provider may call back into the
    // host.
    if (!sink || FAILED(events->ProvideEvents(sink.get(), 0))) {
      std::lock_guard lock(mutex_);
      // The claim is withdrawn so that the next binding asks again.
      entry->eventsProvided = false;  // asked again at the next binding
    }
  }
}

}  // namespace tessel::cim
