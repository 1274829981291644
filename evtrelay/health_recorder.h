// HealthRecorder: the handler of the logical consumer "health".  It keeps
// one VELSYS_TesselComponentHealth record in the namespace per pair of
// event category and target object: each event sets the record's current
// state (its Severity) and time, keeps the previous state when the state
// changes and the previous time at every update, and copies the event's
// descriptive properties.
#pragma once

#include <string>

#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class HealthRecorder final : public EventHandler {
 public:
  HealthRecorder();

  // 2 without namespace or event; otherwise 0, whether or not a record was
  // written (nothing is when the record can be neither fetched nor made).
  // Raises when EventCategory or TargetObjectPath is missing, null or not
  // text; nothing is written then.
  LONG handle(const EventDelivery& delivery) override;

  // The record's object path on `server` (UTF-8 texts): both keys quoted,
  // an empty value as "", backslashes and double quotes escaped.
  static std::string recordPath(const std::string& server, const std::string& category,
                                const std::string& target);
};

}  // namespace tessel::evtrelay
