// IntakeThread: the thread routine that handles one delivered event.  It
// holds a server lock for as long as it works, so the server cannot end
// while an event is being handled, even after WMI has released the
// provider.
#pragma once

#include "platform/platform.h"

namespace tessel::evtrelay {

// Takes ownership of `record` (an EventDelivery, or null), builds the handler
// its logical consumer's Name selects, lets it handle the event and destroys
// it, then releases the record.  Ends with 2 when there is no record and 0
// otherwise; nothing that a handler raises leaves the thread.
DWORD WINAPI IntakeThread(LPVOID record) noexcept;

}  // namespace tessel::evtrelay
