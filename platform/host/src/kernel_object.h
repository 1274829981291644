// The kernel objects behind the host layer's handles, and the one table that
// maps handles to them.  Private to the layer.
//
// Every waitable object's state is guarded by one process-wide lock, and
// every change that can end a wait notifies one condition variable; the
// layer's objects are few and their waits short, so one lock keeps the
// rules simple (a wait checks and acquires under the same lock that the
// signaller holds).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/handles.h"

namespace tessel::host {

enum class ObjectKind { Event, Mutex, Thread, EventSource, EventLogReader, File };

class KernelObject {
 public:
  explicit KernelObject(ObjectKind kind) noexcept : kind_(kind) {}
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  ObjectKind kind() const noexcept { return kind_; }

  // Whether WaitForSingleObject accepts the object at all.
  virtual bool waitable() const noexcept { return false; }
  // Under the kernel lock: whether a wait by thread `threadId` would end now.
  virtual bool signalledFor(DWORD /*threadId*/) const noexcept { return false; }
  // Under the kernel lock, once signalledFor said yes: takes what the wait
  // consumes (an auto-reset event's signal, a mutex's ownership) and returns
  // the wait's result.
  virtual DWORD acquire(DWORD /*threadId*/) noexcept { return WAIT_OBJECT_0; }

 private:
  const ObjectKind kind_;
};

// The lock of every waitable object's state, and the condition variable
// that every state change notifies.
std::mutex& kernelLock() noexcept;
std::condition_variable& kernelChanged() noexcept;

// Opens a new handle to `object`.
HANDLE openHandle(std::shared_ptr<KernelObject> object);

// The object of `handle`, or null (with ERROR_INVALID_HANDLE set) when the
// handle is not open or its object is of another kind than `kind`.
std::shared_ptr<KernelObject> objectOf(HANDLE handle);
template <class Object>
std::shared_ptr<Object> objectOf(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> object = objectOf(handle);
  if (object && object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<Object>(object);
}

// Closes `handle` if it is open and its object is of kind `kind`.
BOOL closeHandleOfKind(HANDLE handle, ObjectKind kind);

}  // namespace tessel::host
