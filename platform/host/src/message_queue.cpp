// Thread message queues of the host layer: one queue per thread that has
// asked for its messages, found by thread identifier when a message is
// posted to it, and dropped when the thread ends.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/host/messages.h"
#include "platform/host/src/thread_record.h"
#include "platform/host/threads.h"

namespace tessel::host {

struct MessageQueue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<MSG> messages;
};

namespace {

// Queues by thread identifier.  Created on first use and never destroyed,
// for threads that outlive the process's static objects.
struct QueueRegistry {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

QueueRegistry& registry() noexcept {
  static auto* const queues = new QueueRegistry;
  return *queues;
}

thread_local std::shared_ptr<MessageQueue> ownQueue;

// The calling thread's queue, created on first use.
MessageQueue& callersQueue() {
  if (!ownQueue) {
    auto queue = std::make_shared<MessageQueue>();
    ThreadRecord& record = currentThread();
    {
      QueueRegistry& queues = registry();
      std::lock_guard guard(queues.lock);
      queues.queues[record.id] = queue;
    }
    record.hasQueue = true;
    ownQueue = std::move(queue);
  }
  return *ownQueue;
}

std::shared_ptr<MessageQueue> queueOf(DWORD threadId) {
  QueueRegistry& queues = registry();
  std::lock_guard guard(queues.lock);
  const auto found = queues.queues.find(threadId);
  return found == queues.queues.end() ? nullptr : found->second;
}

DWORD tickCount() noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A window filter that selects thread messages: none (every message of the
// thread) or -1 (thread messages only).  The host's threads own no windows.
bool selectsThreadMessages(HWND window) noexcept {
  return window == nullptr || window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
}

bool inRange(UINT message, UINT low, UINT high) noexcept {
  return (low == 0 && high == 0) || (message >= low && message <= high);
}

// Under the queue's lock: the first message within the range, or end().
std::deque<MSG>::iterator findMessage(MessageQueue& queue, UINT low, UINT high) {
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (inRange(it->message, low, high)) return it;
  }
  return queue.messages.end();
}

}  // namespace

void dropMessageQueueOf(DWORD threadId) noexcept {
  QueueRegistry& queues = registry();
  std::lock_guard guard(queues.lock);
  queues.queues.erase(threadId);
}

}  // namespace tessel::host

using namespace tessel::host;

extern "C" BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  try {
    const std::shared_ptr<MessageQueue> queue = queueOf(idThread);
    if (!queue) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return FALSE;
    }
    {
      std::lock_guard guard(queue->lock);
      queue->messages.push_back(MSG{nullptr, Msg, wParam, lParam, tickCount(), POINT{0, 0}});
    }
    queue->posted.notify_all();
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!selectsThreadMessages(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  try {
    MessageQueue& queue = callersQueue();
    std::unique_lock guard(queue.lock);
    auto found = queue.messages.end();
    queue.posted.wait(guard, [&] {
      found = findMessage(queue, wMsgFilterMin, wMsgFilterMax);
      return found != queue.messages.end();
    });
    *lpMsg = *found;
    queue.messages.erase(found);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
}

extern "C" BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                             UINT wRemoveMsg) {
  if (lpMsg == nullptr || !selectsThreadMessages(hWnd)) {
    SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  try {
    MessageQueue& queue = callersQueue();
    std::lock_guard guard(queue.lock);
    const auto found = findMessage(queue, wMsgFilterMin, wMsgFilterMax);
    if (found == queue.messages.end()) return FALSE;
    *lpMsg = *found;
    if ((wRemoveMsg & PM_REMOVE) != 0) queue.messages.erase(found);
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" LRESULT DispatchMessageA(const MSG* /*lpMsg*/) {
  return 0;
}
