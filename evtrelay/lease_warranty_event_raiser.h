// LeaseWarrantyEventRaiser: the handler of the logical consumers "lease"
// and "warranty".  Each delivered event is a clock tick, a modification of
// an instance that carries the local date and time in LocalDateTime; when
// the end date of the first lease (or warranty) record lies before that
// time, the handler raises VELSYS_LeaseExpirationEvent (or
// VELSYS_WarrantyExpirationEvent) into the namespace.  It keeps nothing
// between ticks, so an expired record raises its event at every tick.
#pragma once

#include "common/cim_date_time.h"
#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class LeaseWarrantyEventRaiser final : public EventHandler {
 public:
  // The messages that describe the raised events.
  static constexpr UINT kLeaseMessage = 10721;
  static constexpr UINT kWarrantyMessage = 10722;

  LeaseWarrantyEventRaiser();

  // 2 without namespace or event; -1 when InheritsFrom fails, the consumer's
  // Name is neither "lease" nor "warranty" (any letter case) or the event
  // has no usable TargetInstance; otherwise 0, whether or not an event was
  // raised.  Raises when an end date or LocalDateTime is text but no CIM
  // date-time; nothing is raised then.
  LONG handle(const EventDelivery& delivery) override;

  // Whether `endDate` lies strictly before `now`, to the second, both read
  // as local wall-clock times (offsets and fractions play no part).  Outside
  // the calendar range of the runtime (before 1970, after 3000) the fields
  // are compared in order, so the zero value stays the earliest of all.
  static bool hasPassed(const CimDateTime& endDate, const CimDateTime& now);
};

}  // namespace tessel::evtrelay
