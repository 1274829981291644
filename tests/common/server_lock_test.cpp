#include "common/server_lock.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/com_object.h"
#include "common/server_lock_hooks.h"
#include "tests/support/run_on_thread.h"

namespace tessel {
namespace {

// How many WM_QUIT messages wait in the calling thread's queue (taking
// them), and that each has both parameters 0.
int takeQuitMessages() {
  int quits = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    ++quits;
  }
  return quits;
}

bool idleSignalled() {
  return WaitForSingleObject(ServerLock::idleEvent(), 0) == WAIT_OBJECT_0;
}

// Each test runs on the main thread, which the first ServerLock records;
// the count starts from 0 and the queue from empty.
class ServerLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerLock first;
    ASSERT_EQ(ServerLock::mainThreadId(), GetCurrentThreadId());
    first.reset();
    takeQuitMessages();  // also gives the thread its queue
  }
  void TearDown() override { ServerLock().reset(); }
};

TEST_F(ServerLockTest, CountsAroundZeroSignalIdleAndPostQuitOnReachingZero) {
  enum class Op { LockPrevious, Lock, UnlockPrevious, Unlock, Reset };
  struct Step {
    Op op;
    LONG result;  // ignored for Reset
    LONG count;
    bool idle;
    int quits;
  };
  const Step steps[] = {
      {Op::LockPrevious, 0, 1, false, 0},  // lock from 0 returns 1; lockPrevious 0
      {Op::Lock, 2, 2, false, 0},
      {Op::UnlockPrevious, 2, 1, false, 0},
      {Op::Unlock, 0, 0, true, 1},     // reaching 0: idle and one WM_QUIT
      {Op::Unlock, -1, -1, false, 0},  // below 0 is not corrected
      {Op::Lock, 0, 0, true, 1},       // and coming back to 0 quits again
      {Op::Lock, 1, 1, false, 0},
      {Op::Reset, 0, 0, false, 0},  // a reset posts nothing
      {Op::UnlockPrevious, 0, -1, false, 0},
      {Op::LockPrevious, -1, 0, true, 1},
  };
  ServerLock server;
  int index = 0;
  for (const Step& step : steps) {
    LONG result = step.result;
    switch (step.op) {
      case Op::LockPrevious:
        result = server.lockPrevious();
        break;
      case Op::Lock:
        result = server.lock();
        break;
      case Op::UnlockPrevious:
        result = server.unlockPrevious();
        break;
      case Op::Unlock:
        result = server.unlock();
        break;
      case Op::Reset:
        server.reset();
        break;
    }
    EXPECT_EQ(result, step.result) << "step " << index;
    EXPECT_EQ(ServerLock::count(), step.count) << "step " << index;
    EXPECT_EQ(idleSignalled(), step.idle) << "step " << index;
    EXPECT_EQ(takeQuitMessages(), step.quits) << "step " << index;
    ++index;
  }
}

TEST_F(ServerLockTest, LaterServerLocksOnOtherThreadsKeepTheMainThread) {
  const DWORD main = GetCurrentThreadId();
  DWORD other = 0;
  tessel::test::runOnThread([&other] {
    ServerLock late;
    other = GetCurrentThreadId();
  });
  EXPECT_NE(other, main);
  EXPECT_EQ(ServerLock::mainThreadId(), main);
}

TEST_F(ServerLockTest, QuitFromAnotherThreadEndsTheMainMessageLoop) {
  ServerLock server;
  server.lock();
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        ServerLock().unlock();
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  // The main thread's loop, as a server runs it: it ends on the quit message
  // that the worker's unlock posted.
  MSG msg;
  int loops = 0;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
    ++loops;
  }
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(loops, 0);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
}

DWORD WINAPI lockAndUnlockMany(LPVOID) {
  ServerLock server;
  for (int i = 0; i < 5000; ++i) {
    server.lock();
    server.unlock();
  }
  return 0;
}

TEST_F(ServerLockTest, ConcurrentLocksKeepTheCountWhileABaseLockIsHeld) {
  ServerLock server;
  server.lock();
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(CreateThread(nullptr, 0, lockAndUnlockMany, nullptr, 0, nullptr));
  }
  for (HANDLE thread : threads) {
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  EXPECT_EQ(ServerLock::count(), 1);
  EXPECT_EQ(takeQuitMessages(), 0);  // never at 0 while the base lock was held
  EXPECT_EQ(server.unlock(), 0);
  EXPECT_EQ(takeQuitMessages(), 1);
}

class Probe final : public ComObject<DestroyAtZero<ServerLockHooks>, IWbemProviderInitSink> {
 public:
  explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, LONG) noexcept override { return S_OK; }

 private:
  ~Probe() override { *destroyed_ = true; }
  bool* destroyed_;
};

TEST_F(ServerLockTest, HooksMoveTheServerLockWithEveryReference) {
  bool destroyed = false;
  IUnknown* object = new Probe(&destroyed);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(ServerLock::count(), 1);
  void* again = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IWbemProviderInitSink, &again), S_OK);
  EXPECT_EQ(ServerLock::count(), 2);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(takeQuitMessages(), 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(ServerLock::count(), 0);
  EXPECT_EQ(takeQuitMessages(), 1);
}

}  // namespace
}  // namespace tessel
