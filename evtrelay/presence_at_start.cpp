// The presence of the console endpoint and of the Overseer agent, read by
// the evtrelay program once, during its static initialisation: before its
// main routine and before any thread of its own exists.  Later changes of
// the registry are seen at the next start.
#include "evtrelay/console_forwarder.h"
#include "evtrelay/overseer_forwarder.h"

namespace {

[[maybe_unused]] const bool readAtStart = tessel::evtrelay::ConsoleForwarder::endpointPresent() |
                                          tessel::evtrelay::OverseerForwarder::overseerPresent();

}  // namespace
