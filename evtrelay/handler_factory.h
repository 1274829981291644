// createHandler: the table from a logical consumer's name to the relay
// channel that serves it.  Names are compared whole after lower-casing A-Z
// only, so "LOG" and "Log" select the event-log channel and "log " selects
// nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

// The tag of the handler that the consumer name `name` selects ("SMS",
// "HEALTH", "GUI", "LOG", "LUMEN", "OvR", "RedundantNIC", "LeaseWarranty"),
// or empty text when the name is not in the table.
std::string_view selectedHandlerTag(const std::string& name);

// A new handler for the consumer name `name`; none when the name is not in
// the table or its channel is not part of this build, and the event is
// then dropped.
std::unique_ptr<EventHandler> createHandler(const std::string& name);

}  // namespace tessel::evtrelay
