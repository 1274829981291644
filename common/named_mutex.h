// NamedMutex: a mutex under a name, owned (released and closed) by the
// object, that serialises calls into an outside module.  Two objects made
// with one name share one mutex; the mutex is recursive for its owning
// thread, as the platform's mutexes are.
#pragma once

#include <string>

#include "common/unique_resource.h"

namespace tessel {

class NamedMutex {
 public:
  // A mutex under a fresh unique name, not acquired; it serialises threads
  // of this process only.
  NamedMutex();
  // Creates the mutex `name` (or opens the existing one, by OpenMutexA when
  // creation is refused) and, when `acquire` is set, waits until the calling
  // thread owns it.  Failures are not reported: the object may hold no
  // handle.
  NamedMutex(std::string name, bool acquire);
  // A second handle to `other`'s mutex, under its name.
  NamedMutex(const NamedMutex& other);
  // Releases and closes the held mutex, then takes `other`'s name and a
  // duplicate of its handle.
  NamedMutex& operator=(const NamedMutex& other);
  // Releases the mutex (which does nothing unless the calling thread owns
  // it) and closes the handle.
  ~NamedMutex();

  // Waits without time limit until the calling thread owns the mutex; the
  // platform's wait result (WAIT_ABANDONED when an owner ended holding it).
  DWORD wait() noexcept;
  // Gives up one level of the calling thread's ownership; false when the
  // thread does not own the mutex.
  bool release() noexcept;

  const std::string& name() const noexcept { return name_; }
  HANDLE handle() const noexcept { return handle_.get(); }

 private:
  void releaseAndClose() noexcept;

  std::string name_;
  UniqueHandle handle_;
};

}  // namespace tessel
