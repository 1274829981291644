// ServerLock: the process-wide lock count of a COM local server.  Every
// reference to the server's objects, every LockServer lock and every running
// event thread holds one lock; the change that brings the count to 0 posts
// WM_QUIT to the server's main thread, whose message loop then ends.
//
// ServerLock objects carry no data: any number may be made, anywhere, and
// all act on the one state of the process (the count, an idle event that is
// signalled while the count is 0, and the main thread).  The first one made
// records the calling thread as the main thread, so a server makes one on
// its main thread before it registers its class objects.
#pragma once

#include "platform/platform.h"

namespace tessel {

class ServerLock {
 public:
  // Records the calling thread as the main thread if no ServerLock has been
  // made before in this process.
  ServerLock() noexcept;
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;
  virtual ~ServerLock() = default;

  // Takes one lock and returns the count as it was before.
  virtual LONG lockPrevious() noexcept;
  // Takes one lock and returns the new count.
  virtual LONG lock() noexcept;
  // Gives up one lock and returns the count as it was before.
  virtual LONG unlockPrevious() noexcept;
  // Gives up one lock and returns the new count; reaching 0 signals the idle
  // event and posts WM_QUIT to the main thread.
  virtual LONG unlock() noexcept;
  // Sets the count to 0 without posting anything and makes the idle event
  // non-signalled (used once registration has taken its locks).
  virtual void reset() noexcept;

  // The count as it stands; another thread may change it at any moment.
  static LONG count() noexcept;
  // The recorded main thread; 0 before the first ServerLock is made.
  static DWORD mainThreadId() noexcept;
  // The idle event, signalled while the count is 0 after a change.
  static HANDLE idleEvent() noexcept;
};

}  // namespace tessel
