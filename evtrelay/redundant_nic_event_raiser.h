// RedundantNicEventRaiser: the handler of the logical consumers
// "redundantnic", "redundantnic|switchover" and "redundantnic|switchback".
// Every instance operation event on a monitored adapter team (creation,
// modification, deletion) raises one redundant-adapter event of the class
// the consumer's name picks, described by the instance's Message.
#pragma once

#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class RedundantNicEventRaiser final : public EventHandler {
 public:
  RedundantNicEventRaiser();

  // 2 without namespace or event; -1 when InheritsFrom fails, the consumer's
  // Name is none of the three (any letter case) or the event has no usable
  // TargetInstance; otherwise 0, also when the raised class is unknown.
  LONG handle(const EventDelivery& delivery) override;

  // The description of the raised event: `message` without its one
  // trailing CR LF when its text ends in one, otherwise `message` as it
  // is (also when it cannot be read as text).
  static VARIANT descriptionOf(const VARIANT& message);
};

}  // namespace tessel::evtrelay
