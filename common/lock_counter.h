// LockCounter: a 32-bit count changed only by interlocked operations, the
// reference count of each COM object and the basis of the server lock.
#pragma once

#include "platform/platform.h"

namespace tessel {

class LockCounter {
 public:
  LockCounter() noexcept = default;
  LockCounter(const LockCounter&) = delete;
  LockCounter& operator=(const LockCounter&) = delete;
  virtual ~LockCounter() = default;

  // Increments the count and returns it as it was before the change.
  virtual LONG incrementPrevious() noexcept;
  // Increments the count and returns the new count.
  virtual LONG increment() noexcept;
  // Decrements the count and returns it as it was before the change.
  virtual LONG decrementPrevious() noexcept;
  // Decrements the count and returns the new count.
  virtual LONG decrement() noexcept;
  // Sets the count back to 0.
  virtual void reset() noexcept;

  // The count as it stands; another thread may change it at any moment.
  LONG value() const noexcept;

 private:
  mutable LONG volatile count_ = 0;
};

}  // namespace tessel
