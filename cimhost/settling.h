// Settling a command's events before its session goes: the hosted
// evtrelay handles each delivered event on an intake thread of its own,
// which may raise further events (the event raisers) or write records (the
// health channel).  A session that went at once would drop those events and
// race those writes with its last save.
#pragma once

#include "cimhost/host_session.h"

namespace tessel::cimhost {

// Returns when every event raised in `session` so far, every intake thread
// and every event those threads raised in turn have been handled.
void settleEvents(HostSession& session);

}  // namespace tessel::cimhost
