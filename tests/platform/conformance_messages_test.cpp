// Conformance of thread message queues: the same assertions hold on the host
// layer and on Windows (under Wine).
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace {

struct QueueThread {
  HANDLE makeQueue = nullptr;   // set: the thread creates its queue
  HANDLE queueReady = nullptr;  // set by the thread once it has one
  std::vector<MSG> received;
};

// Creates its queue on request, then takes messages until WM_QUIT.
DWORD WINAPI messageLoop(LPVOID argument) {
  auto* state = static_cast<QueueThread*>(argument);
  WaitForSingleObject(state->makeQueue, INFINITE);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(state->queueReady);
  BOOL result;
  while ((result = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    state->received.push_back(msg);
    DispatchMessageA(&msg);
  }
  return result == 0 && msg.message == WM_QUIT ? static_cast<DWORD>(msg.wParam) : 0xdeadbeef;
}

TEST(ConformanceMessages, PostingNeedsAQueueAndWmQuitEndsGetMessage) {
  QueueThread state;
  state.makeQueue = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  state.queueReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, messageLoop, &state, 0, &id);
  ASSERT_NE(thread, nullptr);

  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 1, 2));  // no queue yet
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

  SetEvent(state.makeQueue);
  ASSERT_EQ(WaitForSingleObject(state.queueReady, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 1, 2));
  EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 1, 3, -4));
  EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 77, 0));
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 77u);  // GetMessageA returned 0 for WM_QUIT with its parameter

  ASSERT_EQ(state.received.size(), 2u);
  EXPECT_EQ(state.received[0].hwnd, nullptr);
  EXPECT_EQ(state.received[0].message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(state.received[0].wParam, 1u);
  EXPECT_EQ(state.received[0].lParam, 2);
  EXPECT_EQ(state.received[1].message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(state.received[1].lParam, -4);

  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));  // the thread has ended
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  CloseHandle(thread);
  CloseHandle(state.makeQueue);
  CloseHandle(state.queueReady);
}

TEST(ConformanceMessages, PeekAndFilterOnTheCallersOwnQueue) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  const DWORD self = GetCurrentThreadId();
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER + 1, 10, 0));
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER + 2, 20, 0));

  // PM_NOREMOVE leaves the message; the range filter picks the later one.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 20u);
  EXPECT_EQ(DispatchMessageA(&msg), 0);  // a thread message has no window procedure
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));

  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 10u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

  ASSERT_TRUE(PostThreadMessageA(self, WM_QUIT, 5, 0));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
}

}  // namespace
