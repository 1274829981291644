// What the host layer knows about each thread of the process: its thread
// identifier, the mutexes it owns (abandoned when it ends) and its message
// queue.  Private to the layer.
#pragma once

#include <memory>
#include <vector>

#include "platform/host/win_types.h"

namespace tessel::host {

class MutexObject;
struct MessageQueue;

struct ThreadRecord {
  DWORD id = 0;
  // Mutexes this thread has owned; checked when it ends.  Under the kernel
  // lock.
  std::vector<std::weak_ptr<MutexObject>> ownedMutexes;
  // Set once the thread has a message queue.
  bool hasQueue = false;

  ThreadRecord();
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;
  ~ThreadRecord();

  // What happens when the thread ends: its mutexes are abandoned and its
  // message queue goes.  Runs once, at the end of a CreateThread routine or
  // when the thread's storage is destroyed, whichever comes first.
  void finish() noexcept;

 private:
  bool finished_ = false;
};

// The calling thread's record.
ThreadRecord& currentThread() noexcept;

// Gives the calling thread the identifier `id`, chosen before it started.
void adoptThreadId(DWORD id) noexcept;

// A new thread identifier.
DWORD newThreadId() noexcept;

// Called by ThreadRecord::finish: abandons the mutexes that thread `id`
// still owns (kernel_objects.cpp) and drops its queue (message_queue.cpp).
void abandonMutexesOf(ThreadRecord& record) noexcept;
void dropMessageQueueOf(DWORD threadId) noexcept;

}  // namespace tessel::host
