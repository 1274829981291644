// The process-wide state behind ServerLock.  It is created on first use and
// deliberately never destroyed: event threads are never joined and may still
// unlock while the process exits, so the state must outlive every static
// object; the process's end closes the idle event.
//
// The count changes only by interlocked operations.  The idle event and the
// quit message follow each change without any lock, so two threads crossing
// 0 at once may leave the event in either state; the quit message always
// goes from the thread whose change reached 0.
#include "common/server_lock.h"

#include "common/lock_counter.h"
#include "common/named_event.h"
#include "common/unique_name.h"

namespace tessel {

namespace {

struct ServerState {
  LockCounter count;
  NamedEvent idle{uniqueName()};
  LONG volatile mainThread = 0;
};

ServerState& state() noexcept {
  static ServerState* const shared = new ServerState;
  return *shared;
}

// Creates the state while the process starts, before any thread can race
// to do so.
[[maybe_unused]] const ServerState& createdAtStart = state();

// Follows a change of the count to `now`.
void afterChange(LONG now) noexcept {
  ServerState& shared = state();
  if (now != 0) {
    shared.idle.reset();
    return;
  }
  shared.idle.set();
  PostThreadMessageA(ServerLock::mainThreadId(), WM_QUIT, 0, 0);
}

}  // namespace

ServerLock::ServerLock() noexcept {
  InterlockedCompareExchange(&state().mainThread, static_cast<LONG>(GetCurrentThreadId()), 0);
}

LONG ServerLock::lockPrevious() noexcept {
  const LONG now = state().count.increment();
  afterChange(now);
  return static_cast<LONG>(static_cast<ULONG>(now) - 1u);
}

LONG ServerLock::lock() noexcept {
  const LONG now = state().count.increment();
  afterChange(now);
  return now;
}

LONG ServerLock::unlockPrevious() noexcept {
  const LONG now = state().count.decrement();
  afterChange(now);
  return static_cast<LONG>(static_cast<ULONG>(now) + 1u);
}

LONG ServerLock::unlock() noexcept {
  const LONG now = state().count.decrement();
  afterChange(now);
  return now;
}

void ServerLock::reset() noexcept {
  ServerState& shared = state();
  shared.count.reset();
  shared.idle.reset();
}

LONG ServerLock::count() noexcept {
  return state().count.value();
}

DWORD ServerLock::mainThreadId() noexcept {
  return static_cast<DWORD>(InterlockedCompareExchange(&state().mainThread, 0, 0));
}

HANDLE ServerLock::idleEvent() noexcept {
  return state().idle.handle();
}

}  // namespace tessel
