// LockCounter on the platform's interlocked operations.  The "previous"
// results are derived from the value the interlocked change returned, so
// each is exact for its own change whatever other threads do.
#include "common/lock_counter.h"

namespace tessel {

namespace {
// `value` + `delta` with the wrap-around of the 32-bit count.
LONG offset(LONG value, int delta) noexcept {
  return static_cast<LONG>(static_cast<ULONG>(value) + static_cast<ULONG>(delta));
}
}  // namespace

LONG LockCounter::incrementPrevious() noexcept {
  return offset(InterlockedIncrement(&count_), -1);
}

LONG LockCounter::increment() noexcept {
  return InterlockedIncrement(&count_);
}

LONG LockCounter::decrementPrevious() noexcept {
  return offset(InterlockedDecrement(&count_), 1);
}

LONG LockCounter::decrement() noexcept {
  return InterlockedDecrement(&count_);
}

void LockCounter::reset() noexcept {
  InterlockedExchange(&count_, 0);
}

LONG LockCounter::value() const noexcept {
  return InterlockedCompareExchange(&count_, 0, 0);
}

}  // namespace tessel
