// ServerLockHooks: lifetime hooks for the COM object helper
// (common/com_object.h) that move the server lock with every reference:
// each AddRef takes a lock and each Release gives one up, so the server
// stays up while anything holds one of its objects.
#pragma once

#include "common/server_lock.h"

namespace tessel {

struct ServerLockHooks {
  // Takes one server lock.
  static void referenceAdded() noexcept { ServerLock().lock(); }
  // Gives up one server lock.
  static void referenceReleased() noexcept { ServerLock().unlock(); }
};

}  // namespace tessel
