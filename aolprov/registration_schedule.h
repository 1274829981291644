// How long the registration thread waits for the agent to become ready:
// up to `pauses` pauses of `pauseMs` each, so it tests readiness at most
// `pauses` + 1 times.  The product waits 12 times 5000 ms; the tests and
// the command-line host, whose processes last one command, give the
// provider a shorter pause.
#pragma once

#include "platform/platform.h"

namespace tessel::aolprov {

struct RegistrationSchedule {
  int pauses = 12;
  DWORD pauseMs = 5000;
};

// The product's schedule: 12 pauses of 5000 ms, at most 60 s.
inline constexpr RegistrationSchedule kProductSchedule{};

}  // namespace tessel::aolprov
