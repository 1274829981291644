// Logical consumers and events, as WMI offers them: a consumer bound to an
// event class through an __EventFilter and a __FilterToConsumerBinding,
// listed and removed again, and extrinsic events raised through the object
// sink to every consumer bound to them.
#pragma once

#include "cimhost/commands.h"

namespace tessel::cimhost {

// The logical consumer class the host creates unless told otherwise.
inline constexpr char kDefaultConsumerClass[] = "VELSYS_TesselEventConsumer";

// consumer create NAME (--event CLASS | --query WQL) [--class CONSUMERCLASS]:
// the consumer (kept if it exists), a filter named "NAME: query" and the
// binding between them.
void consumerCreateCommand(const CommandContext& context);
// consumer list: every logical consumer with the filters bound to it.
void consumerListCommand(const CommandContext& context);
// consumer remove NAME [--class CONSUMERCLASS]: the consumer, its bindings,
// and the filters made for it that nothing else is bound to.
void consumerRemoveCommand(const CommandContext& context);
// raise CLASS Name=Value...: an extrinsic event through the object sink;
// returns once the object manager has handed it to its consumers.
void raiseCommand(const CommandContext& context);

}  // namespace tessel::cimhost
