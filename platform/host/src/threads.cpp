// Threads of the host layer: CreateThread on POSIX threads, thread
// identifiers, the per-thread record, and the thread object that is
// signalled when its thread ends.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "platform/host/src/kernel_object.h"
#include "platform/host/src/thread_record.h"
#include "platform/host/threads.h"

namespace tessel::host {

namespace {

// Kernel object for one thread: not signalled until `end` runs, which runThread does after the
// routine returns.
class ThreadObject final : public KernelObject {
 public:
  ThreadObject() noexcept : KernelObject(ObjectKind::Thread) {}

  bool waitable() const noexcept override { return true; }
  bool signalledFor(DWORD) const noexcept override { return ended_; }

  // Under the kernel lock.
  void end(DWORD exitCode) noexcept {
    exitCode_ = exitCode;
    ended_ = true;
  }
  // Reads STILL_ACTIVE until `end` has run; read under the kernel lock, as GetExitCodeThread does.
  DWORD exitCode() const noexcept { return ended_ ? exitCode_ : STILL_ACTIVE; }

 private:
  bool ended_ = false;
  DWORD exitCode_ = 0;
};

// What a new thread needs to start; owned by the new thread.
struct StartBlock {
  // Holds the thread object alive for runThread even if every handle is closed before the thread
  // ends.
  std::shared_ptr<ThreadObject> self;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  DWORD id;
};

// Order matters: the id is adopted before the routine so GetCurrentThreadId inside it matches what
// CreateThread reported, and finish() abandons mutexes before the object is signalled, so a waiter
// woken by kernelChanged already sees them abandoned.
void* runThread(void* argument) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(argument));
  adoptThreadId(start->id);
  const DWORD exitCode = start->routine(start->parameter);
  currentThread().finish();
  {
    std::lock_guard guard(kernelLock());
    start->self->end(exitCode);
  }
  kernelChanged().notify_all();
  return nullptr;
}

// Its constructor takes a fresh id, which adoptThreadId overwrites for CreateThread threads; its
// destructor calls finish, which does nothing if runThread already did.
thread_local ThreadRecord thisThread;

}  // namespace

ThreadRecord::ThreadRecord() : id(newThreadId()) {}

ThreadRecord::~ThreadRecord() {
  finish();
}

void ThreadRecord::finish() noexcept {
  // std::exchange returns the old flag, so only the first call proceeds.
  if (std::exchange(finished_, true)) return;
  abandonMutexesOf(*this);
  if (hasQueue) dropMessageQueueOf(id);
}

ThreadRecord& currentThread() noexcept {
  return thisThread;
}

void adoptThreadId(DWORD id) noexcept {
  thisThread.id = id;
}

DWORD newThreadId() noexcept {
  // Multiples of 4 from 0x100 up, as platform thread identifiers look; never
  // 0 and never reused within the process.
  static std::atomic<DWORD> next{0x100};
  return next.fetch_add(4);
}

}  // namespace tessel::host

using namespace tessel::host;

extern "C" DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T dwStackSize,
                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                               DWORD dwCreationFlags, LPDWORD lpThreadId) {
  // Any creation flag is rejected, so the thread always starts running at once.
  if (lpStartAddress == nullptr || dwCreationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = nullptr;
  StartBlock* start = nullptr;
  // make_shared, openHandle and new may throw; a handle already opened is closed so nothing is
  // left behind.
  try {
    auto self = std::make_shared<ThreadObject>();
    handle = openHandle(self);
    start = new StartBlock{std::move(self), lpStartAddress, lpParameter, newThreadId()};
  } catch (...) {
    if (handle != nullptr) CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Copied now because once pthread_create succeeds the new thread owns `start` and deletes it.
  const DWORD id = start->id;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Detached: nothing joins the thread; its end is seen only through the thread object.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A size of 0 keeps the default stack; smaller nonzero sizes are raised to PTHREAD_STACK_MIN.
  if (dwStackSize != 0) {
    const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attributes, dwStackSize < minimum ? minimum : dwStackSize);
  }
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, runThread, start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    // The thread never started, so ownership of `start` stayed here.
    delete start;
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId != nullptr) *lpThreadId = id;
  return handle;
}

extern "C" DWORD GetCurrentThreadId() {
  return currentThread().id;
}

extern "C" void Sleep(DWORD dwMilliseconds) {
  // A zero delay only yields the processor rather than sleeping.
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
  }
}

extern "C" BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  const auto thread = objectOf<ThreadObject>(hThread, ObjectKind::Thread);
  if (!thread) return FALSE;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(kernelLock());
  *lpExitCode = thread->exitCode();
  return TRUE;
}
