#include "aolprov/registration_schedule.h"

// The tests build this file with a pause of a few milliseconds, so that a
// wait for an agent that never becomes ready ends within a test.
#ifndef TESSEL_AOL_REGISTRATION_PAUSE_MS
#define TESSEL_AOL_REGISTRATION_PAUSE_MS 5000
#endif

namespace tessel::aolprov {

const int kRegistrationPauses = 12;
const DWORD kRegistrationPauseMs = TESSEL_AOL_REGISTRATION_PAUSE_MS;

}  // namespace tessel::aolprov
