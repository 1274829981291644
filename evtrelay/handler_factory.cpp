// The consumer-name table, in the order the names are compared.  A row
// without a constructor would select a channel that is not part of this
// build: its events would be dropped.
#include "evtrelay/handler_factory.h"

#include "common/ascii.h"
#include "common/cim_text.h"
#include "evtrelay/console_forwarder.h"
#include "evtrelay/event_log_forwarder.h"
#include "evtrelay/health_recorder.h"
#include "evtrelay/lease_warranty_event_raiser.h"
#include "evtrelay/message_box_notifier.h"
#include "evtrelay/overseer_forwarder.h"
#include "evtrelay/redundant_nic_event_raiser.h"
#include "evtrelay/sms_forwarder.h"

namespace tessel::evtrelay {

namespace {

template <class Handler>
std::unique_ptr<EventHandler> make() {
  return std::make_unique<Handler>();
}

// The console and Overseer channels take the presence of their outside
// component as this process read it at its start.
std::unique_ptr<EventHandler> makeConsoleForwarder() {
  return std::make_unique<ConsoleForwarder>(ConsoleForwarder::endpointPresent());
}

std::unique_ptr<EventHandler> makeOverseerForwarder() {
  return std::make_unique<OverseerForwarder>(OverseerForwarder::overseerPresent());
}

struct HandlerEntry {
  std::string_view name;  // lower case
  std::string_view tag;
  std::unique_ptr<EventHandler> (*construct)();
};

constexpr HandlerEntry kHandlers[] = {
    {"sms", "SMS", &make<SmsForwarder>},
    {"health", "HEALTH", &make<HealthRecorder>},
    {"gui", "GUI", &make<MessageBoxNotifier>},
    {"log", "LOG", &make<EventLogForwarder>},
    {"lumen", "LUMEN", &makeConsoleForwarder},
    {"ovr", "OvR", &makeOverseerForwarder},
    {"redundantnic", "RedundantNIC", &make<RedundantNicEventRaiser>},
    {"redundantnic|switchover", "RedundantNIC", &make<RedundantNicEventRaiser>},
    {"redundantnic|switchback", "RedundantNIC", &make<RedundantNicEventRaiser>},
    {"lease", "LeaseWarranty", &make<LeaseWarrantyEventRaiser>},
    {"warranty", "LeaseWarranty", &make<LeaseWarrantyEventRaiser>},
};

const HandlerEntry* find(const std::string& name) {
  const std::string lower = lowerCaseAscii(name);
  for (const HandlerEntry& entry : kHandlers) {
    if (entry.name == lower) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string_view selectedHandlerTag(const std::string& name) {
  const HandlerEntry* entry = find(name);
  return entry == nullptr ? std::string_view() : entry->tag;
}

std::unique_ptr<EventHandler> createHandler(const std::string& name) {
  const HandlerEntry* entry = find(name);
  if (entry == nullptr || entry->construct == nullptr) return nullptr;
  return entry->construct();
}

}  // namespace tessel::evtrelay
