// The handle table, the object namespace, events and mutexes, and the waits
// and handle operations common to every kernel object of the host layer.
#include <chrono>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/host/src/kernel_object.h"
#include "platform/host/src/thread_record.h"
#include "platform/host/synch.h"
#include "platform/host/threads.h"

namespace tessel::host {

namespace {

// The layer's process-wide state is created on first use and never
// destroyed: threads that are never joined may still use it while the
// process exits.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
  UINT_PTR nextValue = 4;  // handle values are multiples of 4, as on the platform
};

HandleTable& handleTable() noexcept {
  static HandleTable* const table = new HandleTable;
  return *table;
}

// The object namespace: names of events and mutexes, shared across kinds.
// Under the kernel lock.
std::map<std::string, std::weak_ptr<KernelObject>>& objectNames() noexcept {
  static auto* const names = new std::map<std::string, std::weak_ptr<KernelObject>>;
  return *names;
}

UINT_PTR handleValue(HANDLE handle) noexcept {
  return reinterpret_cast<UINT_PTR>(handle);
}

bool isCurrentProcess(HANDLE handle) noexcept {
  return handle == GetCurrentProcess();
}

class EventObject final : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) noexcept
      : KernelObject(ObjectKind::Event), manualReset_(manualReset), signalled_(signalled) {}

  bool waitable() const noexcept override { return true; }
  bool signalledFor(DWORD) const noexcept override { return signalled_; }
  DWORD acquire(DWORD) noexcept override {
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

  void set(bool signalled) noexcept { signalled_ = signalled; }

 private:
  const bool manualReset_;
  bool signalled_;
};

}  // namespace

// A mutex: free, or owned by one thread that may take it again and must
// release it as often.  A mutex whose owner ended while owning it is
// abandoned; the next wait takes it and reports WAIT_ABANDONED.
class MutexObject final : public KernelObject, public std::enable_shared_from_this<MutexObject> {
 public:
  MutexObject() noexcept : KernelObject(ObjectKind::Mutex) {}

  bool waitable() const noexcept override { return true; }
  bool signalledFor(DWORD threadId) const noexcept override {
    return owner_ == 0 || owner_ == threadId;
  }
  DWORD acquire(DWORD threadId) noexcept override {
    if (owner_ == threadId) {
      ++recursion_;
      return WAIT_OBJECT_0;
    }
    take(threadId);
    return std::exchange(abandoned_, false) ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  // Under the kernel lock: makes the calling thread `threadId` the owner.
  void take(DWORD threadId) noexcept {
    owner_ = threadId;
    recursion_ = 1;
    auto& owned = currentThread().ownedMutexes;
    std::erase_if(owned, [threadId](const std::weak_ptr<MutexObject>& entry) {
      const auto mutex = entry.lock();
      return !mutex || mutex->owner_ != threadId;
    });
    try {
      owned.push_back(weak_from_this());
    } catch (...) {
      // Without the entry the mutex is not abandoned if this thread ends
      // while owning it; a wait for it then times out as it would for a
      // thread that never ends.
    }
  }

  // Under the kernel lock: gives up one level; false when `threadId` is not
  // the owner.
  bool release(DWORD threadId) noexcept {
    if (owner_ != threadId || threadId == 0) return false;
    if (--recursion_ == 0) owner_ = 0;
    return true;
  }

  // Under the kernel lock: called when thread `threadId` ends.
  void abandonBy(DWORD threadId) noexcept {
    if (owner_ != threadId) return;
    owner_ = 0;
    recursion_ = 0;
    abandoned_ = true;
  }

 private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

std::mutex& kernelLock() noexcept {
  static auto* const lock = new std::mutex;
  return *lock;
}

std::condition_variable& kernelChanged() noexcept {
  static auto* const changed = new std::condition_variable;
  return *changed;
}

HANDLE openHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = handleTable();
  std::lock_guard guard(table.lock);
  const UINT_PTR value = table.nextValue;
  table.objects.emplace(value, std::move(object));
  table.nextValue += 4;
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> objectOf(HANDLE handle) {
  HandleTable& table = handleTable();
  {
    std::lock_guard guard(table.lock);
    const auto found = table.objects.find(handleValue(handle));
    if (found != table.objects.end()) return found->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

BOOL closeHandleOfKind(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> closed;  // released after the table's lock
  HandleTable& table = handleTable();
  {
    std::lock_guard guard(table.lock);
    const auto found = table.objects.find(handleValue(handle));
    if (found != table.objects.end() && found->second->kind() == kind) {
      closed = std::move(found->second);
      table.objects.erase(found);
    }
  }
  if (!closed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void abandonMutexesOf(ThreadRecord& record) noexcept {
  {
    std::lock_guard guard(kernelLock());
    for (const auto& entry : record.ownedMutexes) {
      if (const auto mutex = entry.lock()) mutex->abandonBy(record.id);
    }
    record.ownedMutexes.clear();
  }
  kernelChanged().notify_all();
}

namespace {

// Creates the object that `make` builds under `name`, or opens the existing
// object of that name when it is of kind `kind`.
template <class Make>
HANDLE createNamed(LPCSTR name, ObjectKind kind, Make&& make) {
  try {
    std::shared_ptr<KernelObject> object;
    bool existed = false;
    {
      std::lock_guard guard(kernelLock());
      if (name != nullptr && *name != '\0') {
        auto& names = objectNames();
        const auto found = names.find(name);
        if (found != names.end()) object = found->second.lock();
        if (object) {
          if (object->kind() != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
          }
          existed = true;
        } else {
          object = make();
          names[name] = object;
        }
      } else {
        object = make();
      }
    }
    HANDLE handle = openHandle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HANDLE openNamed(LPCSTR name, ObjectKind kind) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::shared_ptr<KernelObject> object;
    {
      std::lock_guard guard(kernelLock());
      auto& names = objectNames();
      const auto found = names.find(name);
      if (found != names.end()) object = found->second.lock();
    }
    if (!object) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (object->kind() != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return openHandle(std::move(object));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL setEventState(HANDLE handle, bool signalled) {
  const auto event = objectOf<EventObject>(handle, ObjectKind::Event);
  if (!event) return FALSE;
  {
    std::lock_guard guard(kernelLock());
    event->set(signalled);
  }
  if (signalled) kernelChanged().notify_all();
  return TRUE;
}

}  // namespace

}  // namespace tessel::host

using namespace tessel::host;

extern "C" HANDLE GetCurrentProcess() {
  return INVALID_HANDLE_VALUE;
}

extern "C" BOOL CloseHandle(HANDLE hObject) {
  if (isCurrentProcess(hObject)) return TRUE;
  const std::shared_ptr<KernelObject> object = objectOf(hObject);
  if (!object) return FALSE;
  switch (object->kind()) {
    case ObjectKind::Event:
    case ObjectKind::Mutex:
    case ObjectKind::Thread:
    case ObjectKind::File:
      return closeHandleOfKind(hObject, object->kind());
    default:
      // Event-log handles are closed by their own functions.
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
  }
}

extern "C" BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/,
                                DWORD dwOptions) {
  if (!isCurrentProcess(hSourceProcessHandle) || !isCurrentProcess(hTargetProcessHandle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<KernelObject> object = objectOf(hSourceHandle);
  if (!object) return FALSE;
  try {
    if (lpTargetHandle != nullptr) *lpTargetHandle = openHandle(object);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if ((dwOptions & DUPLICATE_CLOSE_SOURCE) != 0) closeHandleOfKind(hSourceHandle, object->kind());
  return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  const std::shared_ptr<KernelObject> object = objectOf(hHandle);
  if (!object) return WAIT_FAILED;
  if (!object->waitable()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD self = GetCurrentThreadId();
  const auto ready = [&object, self] { return object->signalledFor(self); };
  std::unique_lock guard(kernelLock());
  if (dwMilliseconds == INFINITE) {
    kernelChanged().wait(guard, ready);
  } else if (!kernelChanged().wait_for(guard, std::chrono::milliseconds(dwMilliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  return object->acquire(self);
}

extern "C" BOOL GetProcessHandleCount(HANDLE hProcess, PDWORD pdwHandleCount) {
  if (!isCurrentProcess(hProcess)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pdwHandleCount == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HandleTable& table = handleTable();
  std::lock_guard guard(table.lock);
  *pdwHandleCount = static_cast<DWORD>(table.objects.size());
  return TRUE;
}

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset,
                               BOOL bInitialState, LPCSTR lpName) {
  return createNamed(lpName, ObjectKind::Event, [&] {
    return std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
  });
}

extern "C" HANDLE OpenEventA(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, LPCSTR lpName) {
  return openNamed(lpName, ObjectKind::Event);
}

extern "C" BOOL SetEvent(HANDLE hEvent) {
  return setEventState(hEvent, true);
}

extern "C" BOOL ResetEvent(HANDLE hEvent) {
  return setEventState(hEvent, false);
}

extern "C" HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES /*lpMutexAttributes*/, BOOL bInitialOwner,
                               LPCSTR lpName) {
  const DWORD self = GetCurrentThreadId();
  // Runs under the kernel lock, and only when the mutex is new.
  return createNamed(lpName, ObjectKind::Mutex, [&] {
    auto mutex = std::make_shared<MutexObject>();
    if (bInitialOwner) mutex->take(self);
    return mutex;
  });
}

extern "C" HANDLE OpenMutexA(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, LPCSTR lpName) {
  return openNamed(lpName, ObjectKind::Mutex);
}

extern "C" BOOL ReleaseMutex(HANDLE hMutex) {
  const auto mutex = objectOf<MutexObject>(hMutex, ObjectKind::Mutex);
  if (!mutex) return FALSE;
  const DWORD self = GetCurrentThreadId();
  bool released = false;
  {
    std::lock_guard guard(kernelLock());
    released = mutex->release(self);
  }
  if (!released) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  kernelChanged().notify_all();
  return TRUE;
}
