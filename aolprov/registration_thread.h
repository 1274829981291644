// The thread that registers the provider as the agent's callback object:
// it waits for the agent to become ready (as its RegistrationSchedule says) and
// then hands the callback to the agent's RegisterSink; when the agent never
// becomes ready it ends silently.  Each call starts a thread of its own.
#pragma once

#include "aolprov/agent_event_access.h"
#include "aolprov/registration_schedule.h"

namespace tessel::aolprov {

// Starts the thread for `callback` (the provider's primary interface) and
// `link`, which lives as long as `callback`, waiting as `schedule` says.
// The thread holds a reference to `callback` while it runs.  False when the
// thread cannot be started.
bool startRegistrationThread(IUnknown* callback, const AgentEventAccess& link,
                             RegistrationSchedule schedule) noexcept;

}  // namespace tessel::aolprov
