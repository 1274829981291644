// EventLogForwarder: the source is registered and deregistered for every
// event, and the entry's text is the Description alone; the message table
// of the program shows it as the entry's one insertion string.
#include "evtrelay/event_log_forwarder.h"

#include <string>

#include "common/errors.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/classify_event.h"
#include "evtrelay/event_properties.h"
#include "evtrelay/evtrelay_identity.h"

namespace tessel::evtrelay {

namespace {

// The entry type of a Severity: only 0, 1 and 2 are known.
WORD entryType(LONG severity) noexcept {
  switch (severity) {
    case 0:
      return EVENTLOG_INFORMATION_TYPE;
    case 1:
      return EVENTLOG_WARNING_TYPE;
    case 2:
      return EVENTLOG_ERROR_TYPE;
    default:
      return EVENTLOG_SUCCESS;
  }
}

// The event's Description in the ANSI code page; "*" when that text cannot
// be built.
std::string descriptionOf(IWbemClassObject* event) {
  try {
    VariantHolder value;
    event->Get(WIDE("Description"), 0, value.receive(), nullptr, nullptr);
    return wideToAnsi(variantToWide(value.get()));
  } catch (...) {
    return "*";
  }
}

}  // namespace

EventLogForwarder::EventLogForwarder() : EventHandler("LOG") {}

LONG EventLogForwarder::handle(const EventDelivery& delivery) {
  IWbemClassObject* event = delivery.event.get();
  if (event == nullptr) return 2;
  const UniqueEventSource source(RegisterEventSourceA(nullptr, kEventLogSource));
  if (!source) return -2;
  const WORD type = entryType(severityOf(event));
  const EventClass identifier = classifyEvent(event);
  const std::string text = descriptionOf(event);
  LPCSTR strings[] = {text.c_str()};
  ReportEventA(source.get(), type, 0, static_cast<DWORD>(identifier), nullptr, 1, 0, strings,
               nullptr);
  return 0;
}

}  // namespace tessel::evtrelay
