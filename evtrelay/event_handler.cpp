// The base of the relay channels: it only carries the handler's tag.
#include "evtrelay/event_handler.h"

#include <utility>

namespace tessel::evtrelay {

EventHandler::EventHandler(std::string tag) : tag_(std::move(tag)) {}

EventHandler::~EventHandler() = default;

}  // namespace tessel::evtrelay
