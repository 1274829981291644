// IntakeThread: the thread routine that handles one delivered event.  It
// holds a server lock for as long as it works, so the server cannot end
// while an event is being handled, even after WMI has released the
// provider.  The lock is taken by whoever starts the thread, before the
// thread exists, so that there is no moment between the delivery and the
// thread's start at which the server could end.
#pragma once

#include "platform/platform.h"

namespace tessel::evtrelay {

// Takes ownership of `record` (an EventDelivery, or null) and of one server
// lock taken for it (none for a null record), builds the handler its
// logical consumer's Name selects, lets it handle the event and destroys it,
// then releases the record and the lock.  Ends with 2 when there is no
// record and 0 otherwise; nothing that a handler raises leaves the thread.
DWORD WINAPI IntakeThread(LPVOID record) noexcept;

// The count of intake threads running, kept with their server locks: the
// starter counts a thread in when it takes the thread's lock
// (intakeThreadStarting) and IntakeThread counts it out after giving the
// lock up; a thread that could not be started is counted out by its
// starter (intakeThreadNotStarted).
void intakeThreadStarting() noexcept;
void intakeThreadNotStarted() noexcept;
// How many intake threads are running or about to run; another thread may
// change it at any moment.  0 means that no event is being handled.
LONG runningIntakeThreads() noexcept;

}  // namespace tessel::evtrelay
