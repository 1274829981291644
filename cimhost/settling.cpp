/*
 * Hands the session's settle a check that is true while any evtrelay intake thread still runs.
 */
#include "cimhost/settling.h"

#include "evtrelay/intake_thread.h"

namespace tessel::cimhost {

void settleEvents(HostSession& session) {
  session.settle([] { return evtrelay::runningIntakeThreads() != 0; });
}

}  // namespace tessel::cimhost
