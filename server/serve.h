// The serve routine of a local server: makes its classes available to COM,
// runs the main thread's message loop until the server lock falls to 0,
// and withdraws the classes again.
#pragma once

#include <functional>

#include "server/server_class_record.h"

namespace tessel::server {

// Runs on the main thread: records it in the server lock, creates its
// message queue, registers each record's factory suspended (storing the
// cookie), resets the server lock, resumes the classes, dispatches
// messages until WM_QUIT, suspends the classes and revokes each record's
// registration.  `onServing` (when given) runs once the classes are
// available, just before the loop, for callers that must know when
// activations can begin.  Returns 0, the server's exit code.
int serve(ServerClassList& classes, const std::function<void()>& onServing = {});

}  // namespace tessel::server
