// EventLogForwarder: the relay channel of the logical consumer "log".  Each
// event becomes one entry of the Application event log under evtrelay's
// event-log source (evtrelay_identity.h): its type from the event's
// Severity, its identifier the event's class number, its one string the
// event's Description.
#pragma once

#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class EventLogForwarder final : public EventHandler {
 public:
  EventLogForwarder();

  // Writes the entry for the delivery's event: 0 once it was passed to the
  // event log, 2 for a delivery without an event, -2 when the event source
  // cannot be registered.  A Severity that does not convert to a 32-bit
  // integer (null, or text that is no number) raises a platform-failure
  // error and nothing is written.
  LONG handle(const EventDelivery& delivery) override;
};

}  // namespace tessel::evtrelay
