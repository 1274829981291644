// The shared core of an object manager: creation and the instance
// operation events.
#include "cim/internal/manager_core.h"

#include <chrono>

#include "cim/internal/event_sink.h"
#include "cim/internal/services.h"

namespace tessel::cim {

namespace {

// Now as a FILETIME count (100-nanosecond intervals since 1601), the form of
// TIME_CREATED.
WideString fileTimeNow() {
  using namespace std::chrono;
  // Dividing nanoseconds since 1970 by 100 gives 100-nanosecond ticks; the constant added below is
  // the count of those ticks between 1601 and 1970.
  const auto since1970 =
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  const unsigned long long ticks =
      static_cast<unsigned long long>(since1970) + 116444736000000000ull;
  return widen(std::to_string(ticks));
}

// A name that the class does not define is skipped without error.
void setValue(ObjectState& state, const char* name, Value value) {
  const int index = state.definition->findProperty(widen(name));
  if (index >= 0) state.values[static_cast<std::size_t>(index)] = std::move(value);
}

}  // namespace

ManagerCore::ManagerCore(WideString server) : repository(std::move(server)) {}

std::shared_ptr<ManagerCore> ManagerCore::create(WideString server,
                                                 std::shared_ptr<ProviderActivator> activator) {
  std::shared_ptr<ManagerCore> core(new ManagerCore(std::move(server)));
  // The factories capture only a weak pointer, so the provider host and the dispatcher that the
  // core owns do not keep the core alive. Once the core is gone they yield null.
  std::weak_ptr<ManagerCore> weak = core;
  const auto services = [weak](const std::shared_ptr<Namespace>& ns) -> ComPtr<IWbemServices> {
    const auto strong = weak.lock();
    return strong ? makeServices(strong, ns) : nullptr;
  };
  core->providers = std::make_unique<ProviderHost>(
      activator, services, [weak](const std::shared_ptr<Namespace>& ns) -> ComPtr<IWbemObjectSink> {
        const auto strong = weak.lock();
        return strong ? makeEventSink(strong, ns) : nullptr;
      });
  core->dispatcher = std::make_unique<EventDispatcher>(std::move(activator), services);
  return core;
}

void ManagerCore::raiseInstanceEvent(const std::shared_ptr<Namespace>& ns, const char* className,
                                     const ObjectState& target, const ObjectState* previous) {
  // No event is raised when the namespace does not define the event class.
  const ClassPtr definition = ns->findClass(widen(className));
  if (!definition) return;
  ObjectState event;
  event.definition = definition;
  event.instance = true;
  // Every property starts at its class default before the instance values are set.
  for (const PropertyDefinition& p : definition->properties) event.values.push_back(p.defaultValue);
  event.server = ns->server();
  event.namespacePath = ns->path();
  // makeObject takes the state by value, so the event holds its own copy of the target as it is
  // now.
  setValue(event, "TargetInstance", Value::fromUnknown(makeObject(target).get()));
  if (previous != nullptr) {
    setValue(event, "PreviousInstance", Value::fromUnknown(makeObject(*previous).get()));
  }
  setValue(event, "TIME_CREATED", Value::fromString(fileTimeNow()));
  // The event is only queued; this returns before any consumer has received it.
  dispatcher->raise(ns, std::move(event));
}

}  // namespace tessel::cim
