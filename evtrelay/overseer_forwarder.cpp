// OverseerForwarder: the library is loaded, initialised and freed with each
// handler, that is once per event; InitMap runs unserialised, while the
// calls into ProcessEvent are serialised by one process-wide mutex that a
// raising call releases too.
#include "evtrelay/overseer_forwarder.h"

#include "common/entry_guard.h"
#include "common/errors.h"
#include "common/named_mutex.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/catalogue_module.h"
#include "evtrelay/event_properties.h"

namespace tessel::evtrelay {

namespace {

constexpr char kOverseerKey[] = "SOFTWARE\\Ardent\\Overseer\\CurrentVersion";

// Serialises the calls into ProcessEvent, within this process.
NamedMutex& agentMutex() {
  static NamedMutex mutex;
  return mutex;
}

// Made at process start, as the program's other process-wide state is, so
// that no handler's call is the one that creates it.
[[maybe_unused]] NamedMutex& madeAtStart = agentMutex();

// The event's property `name` as wide text; `fallback` when Get fails (the
// property does not exist), empty for a null value.
WideString textOr(IWbemClassObject* event, const WCHAR* name, const WCHAR* fallback) {
  VariantHolder value;
  if (event->Get(name, 0, value.receive(), nullptr, nullptr) != WBEM_S_NO_ERROR) return fallback;
  return variantToWide(value.get());
}

}  // namespace

bool OverseerForwarder::overseerInstalled() noexcept {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOverseerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  const UniqueHkey held(key);
  return RegQueryValueExA(key, "Agent", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ||
         RegQueryValueExA(key, "Server", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool OverseerForwarder::overseerPresent() noexcept {
  static const bool present = overseerInstalled();
  return present;
}

LONG OverseerForwarder::severityCode(LONG severity) noexcept {
  switch (severity) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 2:
      return 1;
    default:
      return 0;
  }
}

OverseerForwarder::OverseerForwarder(bool overseerPresent) : EventHandler("OvR") {
  if (!overseerPresent) return;
  absorbed([&] { library_ = loadCatalogueModule(WIDE("ovrevent.dll")); });
  if (!library_) return;
  initMap_ = reinterpret_cast<InitMapEntry>(
      reinterpret_cast<void*>(GetProcAddress(library_.get(), "InitMap")));
  if (initMap_ != nullptr) absorbed([&] { initMap_(); });
  processEvent_ = reinterpret_cast<ProcessEventEntry>(
      reinterpret_cast<void*>(GetProcAddress(library_.get(), "ProcessEvent")));
}

OverseerForwarder::~OverseerForwarder() = default;

LONG OverseerForwarder::handle(const EventDelivery& delivery) {
  IWbemClassObject* event = delivery.event.get();
  if (event == nullptr) return 2;
  if (processEvent_ == nullptr) return -1;
  const WideString className = propertyText(event, WIDE("__CLASS"));
  const WideString category = textOr(event, WIDE("EventCategory"), WIDE("Other"));
  const WideString target = textOr(event, WIDE("TargetObjectPath"), WIDE("Unknown"));
  const WideString message = propertyText(event, WIDE("TimeStamp")) + WIDE("\n\n") +
                             propertyText(event, WIDE("Description"));
  const LONG code = severityCode(severityOf(event));

  NamedMutex& mutex = agentMutex();
  mutex.wait();
  LONG result = -1;
  absorbed([&] {
    result =
        processEvent_(code, className.c_str(), message.c_str(), category.c_str(), target.c_str());
  });
  mutex.release();
  return result;
}

}  // namespace tessel::evtrelay
