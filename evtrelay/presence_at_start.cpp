// The presence of the console endpoint and of the Overseer agent, read by
// the evtrelay program once, during its static initialisation: before its
// main routine and before any thread of its own exists.  Later changes of
// the registry are seen at the next start.
#include "evtrelay/console_forwarder.h"
#include "evtrelay/overseer_forwarder.h"

namespace {

// Two reads, so that neither depends on the other's answer.
[[maybe_unused]] const bool consoleReadAtStart =
    tessel::evtrelay::ConsoleForwarder::endpointPresent();
[[maybe_unused]] const bool overseerReadAtStart =
    tessel::evtrelay::OverseerForwarder::overseerPresent();

}  // namespace
