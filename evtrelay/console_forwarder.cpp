// ConsoleForwarder: the adapter is loaded and freed with each handler, that
// is once per event; calls into it are serialised by one process-wide
// mutex, taken around the call alone.
#include "evtrelay/console_forwarder.h"

#include "common/entry_guard.h"
#include "common/errors.h"
#include "common/named_mutex.h"
#include "common/text_conversion.h"
#include "common/variant_holder.h"
#include "evtrelay/catalogue_module.h"

namespace tessel::evtrelay {

namespace {

constexpr char kEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Serialises the calls into the adapter, within this process.
NamedMutex& adapterMutex() {
  static NamedMutex mutex;
  return mutex;
}

// Made at process start, as the program's other process-wide state is, so
// that no handler's call is the one that creates it.
[[maybe_unused]] NamedMutex& madeAtStart = adapterMutex();

const char* severityWord(LONG severity) noexcept {
  switch (severity) {
    case 0:
      return "HARMLESS";
    case 1:
      return "WARNING";
    case 2:
      return "CRITICAL";
    default:
      // Any other value still gives the field a defined word.
      return "UNKNOWN";
  }
}

// The event's property `name` as wide text: a string as it is, anything
// else converted to one.  A property the event lacks is treated as null: it
// raises, as does any value that does not convert.
WideString stringProperty(IWbemClassObject* event, const WCHAR* name) {
  VariantHolder value;
  throwIfFailed(event->Get(name, 0, value.receive(), nullptr, nullptr));
  if (value.type() == VT_BSTR)
    return WideString(value.get().bstrVal, SysStringLen(value.get().bstrVal));
  VariantHolder converted;
  throwIfFailed(VariantChangeType(converted.receive(), value.in(), 0, VT_BSTR));
  return WideString(converted.get().bstrVal, SysStringLen(converted.get().bstrVal));
}

// The event's Severity as a 32-bit integer; missing or not convertible
// raises.
LONG severityOf(IWbemClassObject* event) {
  VariantHolder value;
  throwIfFailed(event->Get(WIDE("Severity"), 0, value.receive(), nullptr, nullptr));
  if (value.type() == VT_I4) return value.get().lVal;
  VariantHolder converted;
  throwIfFailed(VariantChangeType(converted.receive(), value.in(), 0, VT_I4));
  return converted.get().lVal;
}

// Whether a wide unit starts a surrogate pair.
bool leadSurrogate(WCHAR unit) noexcept {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

bool ConsoleForwarder::endpointInstalled() noexcept {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  const UniqueHkey held(key);
  return RegQueryValueExA(key, "EPX_DATDIR", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool ConsoleForwarder::endpointPresent() noexcept {
  static const bool present = endpointInstalled();
  return present;
}

ConsoleForwarder::ConsoleForwarder(bool endpointPresent) : EventHandler("LUMEN") {
  if (!endpointPresent) return;
  absorbed([&] {
    library_ = loadCatalogueModule(WIDE("lumenevent.dll"));
    if (library_) {
      entry_ = reinterpret_cast<ProcessEventEntry>(
          reinterpret_cast<void*>(GetProcAddress(library_.get(), "ProcessEvent")));
    }
  });
}

ConsoleForwarder::~ConsoleForwarder() = default;

std::string consoleLine(const WideString& className, const WideString& description,
                        const WideString& identifier, LONG severity, std::size_t bufferSize) {
  const std::string head = wideToAnsi(className) + ";source=TESSEL_SERVICES;msg=\"";
  const std::string tail = std::string("\";severity=") + severityWord(severity) + ";origin=\"" +
                           wideToAnsi(identifier) + "\";";
  const std::size_t fixed = head.size() + tail.size();
  if (fixed + 1 > bufferSize) return std::string();
  const std::size_t room = bufferSize - 1 - fixed;
  std::string message = wideToAnsi(description);
  if (message.size() > room) {
    // Whole characters from the start, each converted on its own, as many
    // as fit.
    message.clear();
    for (std::size_t at = 0; at < description.size();) {
      const std::size_t units =
          leadSurrogate(description[at]) && at + 1 < description.size() ? 2 : 1;
      const std::string character = wideToAnsi(description.substr(at, units));
      if (message.size() + character.size() > room) break;
      message += character;
      at += units;
    }
  }
  return head + message + tail;
}

LONG ConsoleForwarder::handle(const EventDelivery& delivery) {
  IWbemClassObject* event = delivery.event.get();
  if (event == nullptr) return 2;
  if (entry_ == nullptr) return -1;
  const WideString className = stringProperty(event, WIDE("__CLASS"));
  const WideString description = stringProperty(event, WIDE("Description"));
  const WideString identifier = stringProperty(event, WIDE("Identifier"));
  const LONG severity = severityOf(event);
  const std::string line = consoleLine(className, description, identifier, severity);
  if (line.empty()) return -1;

  NamedMutex& mutex = adapterMutex();
  mutex.wait();
  struct Release {
    NamedMutex& mutex;
    ~Release() { mutex.release(); }
  } release{mutex};
  return entry_(line.c_str());
}

}  // namespace tessel::evtrelay
