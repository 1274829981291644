// EventHandler: the family of relay channels.  The intake builds one handler
// per event from the logical consumer's name, lets it handle the delivery
// once and destroys it; no handler outlives its event or is shared between
// threads.
#pragma once

#include <string>

#include "evtrelay/event_delivery.h"

namespace tessel::evtrelay {

class EventHandler {
 public:
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;
  virtual ~EventHandler();

  // Relays the delivery's event to the handler's channel and returns a
  // status: 0 or the channel's own result when it was passed on, 2 when the
  // delivery lacks what the handler needs, negative when the channel is
  // unusable.  It reads the delivery but neither keeps nor releases its
  // objects; it may raise the library's errors, which the intake absorbs.
  virtual LONG handle(const EventDelivery& delivery) = 0;

  // The name of the concrete handler, for example "LOG".
  const std::string& tag() const noexcept { return tag_; }

 protected:
  explicit EventHandler(std::string tag);

 private:
  std::string tag_;
};

}  // namespace tessel::evtrelay
