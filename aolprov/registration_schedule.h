// How long the registration thread waits for the agent to become ready:
// up to kRegistrationPauses pauses of kRegistrationPauseMs each, so it
// tests readiness at most kRegistrationPauses + 1 times.  The product waits
// 12 times 5000 ms; the tests build the same schedule with a shorter pause.
#pragma once

#include "platform/platform.h"

namespace tessel::aolprov {

extern const int kRegistrationPauses;
extern const DWORD kRegistrationPauseMs;

}  // namespace tessel::aolprov
