// Conformance of threads and interlocked operations: the same assertions
// hold on the host layer and on Windows (under Wine).
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace {

// Shared between the test and a thread: the thread writes seenId and seenParameter before blocking
// on go, and the test reads them only after the thread's handle is signalled.
struct Started {
  HANDLE go = nullptr;
  DWORD seenId = 0;
  LPVOID seenParameter = nullptr;
};

DWORD WINAPI waitThenReturn42(LPVOID parameter) {
  auto* started = static_cast<Started*>(parameter);
  started->seenId = GetCurrentThreadId();
  started->seenParameter = parameter;
  // Blocking until go is set keeps the thread running while the test checks STILL_ACTIVE.
  WaitForSingleObject(started->go, INFINITE);
  return 42;
}

TEST(ConformanceThreads, ThreadRunsItsRoutineAndIsSignalledWithItsExitCode) {
  Started started;
  started.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(started.go, nullptr);
  DWORD id = 0xdeadbeef;
  HANDLE thread = CreateThread(nullptr, 0, waitThenReturn42, &started, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0xdeadbeef;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  // While the routine runs, the exit code reads STILL_ACTIVE and a zero wait on the thread times
  // out.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(SetEvent(started.go));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  // An ended thread stays signalled, so a second wait returns at once.
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(started.seenId, id);
  EXPECT_EQ(started.seenParameter, &started);
  Sleep(0);

  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(CloseHandle(started.go));
  SetLastError(0xdeadbeef);
  // After CloseHandle the value no longer names a thread, so GetExitCodeThread fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ConformanceThreads, ThreadIdentifiersAreDistinct) {
  constexpr int kThreads = 8;
  // The vector is sized once, before any thread starts, so the addresses handed to the threads
  // stay valid.
  std::vector<Started> started(kThreads);
  std::vector<HANDLE> threads;
  // Manual-reset and created already set, so each thread passes its wait at once and ends with 42.
  HANDLE go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  for (auto& s : started) {
    s.go = go;
    threads.push_back(CreateThread(nullptr, 0, waitThenReturn42, &s, 0, nullptr));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
  }
  CloseHandle(go);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(started[i].seenId, 0u);
    EXPECT_NE(started[i].seenId, GetCurrentThreadId());
    // Compares each identifier with every earlier one, 8 × 7 / 2 = 28 comparisons in all.
    for (int j = 0; j < i; ++j) EXPECT_NE(started[i].seenId, started[j].seenId);
  }
}

TEST(ConformanceThreads, InterlockedOperationsReturnWhatThePlatformReturns) {
  enum class Op { Increment, Decrement, Exchange, CompareExchange };
  struct Case {
    Op op;
    LONG initial;
    LONG value;      // Exchange: new value; CompareExchange: exchange
    LONG comparand;  // CompareExchange only
    LONG result;
    LONG after;
  };
  // result is what the call returns and after is the value left in target: Increment and Decrement
  // return the new value, Exchange and CompareExchange the old one. Incrementing 0x7FFFFFFF wraps
  // to the most negative LONG.
  const Case cases[] = {
      {Op::Increment, 0, 0, 0, 1, 1},
      {Op::Increment, -1, 0, 0, 0, 0},
      {Op::Increment, 0x7FFFFFFF, 0, 0, LONG(0x80000000), LONG(0x80000000)},  // wraps
      {Op::Decrement, 1, 0, 0, 0, 0},
      {Op::Decrement, 0, 0, 0, -1, -1},
      {Op::Exchange, 5, 9, 0, 5, 9},
      {Op::CompareExchange, 5, 9, 5, 5, 9},  // equal: exchanged
      {Op::CompareExchange, 5, 9, 4, 5, 5},  // not equal: left alone
  };
  for (const Case& c : cases) {
    // A fresh volatile LONG per case matches the pointer type the Interlocked functions take.
    LONG volatile target = c.initial;
    LONG result = 0;
    switch (c.op) {
      case Op::Increment:
        result = InterlockedIncrement(&target);
        break;
      case Op::Decrement:
        result = InterlockedDecrement(&target);
        break;
      case Op::Exchange:
        result = InterlockedExchange(&target, c.value);
        break;
      case Op::CompareExchange:
        result = InterlockedCompareExchange(&target, c.value, c.comparand);
        break;
    }
    EXPECT_EQ(result, c.result) << static_cast<int>(c.op) << " from " << c.initial;
    EXPECT_EQ(target, c.after) << static_cast<int>(c.op) << " from " << c.initial;
  }
}

// Shared by the incrementMany threads and reset at the start of the test.
LONG volatile sharedCount = 0;

DWORD WINAPI incrementMany(LPVOID) {
  // Each pass adds one, removes one, adds one: a net +1, so 20000 per thread if no update is lost.
  for (int i = 0; i < 20000; ++i) {
    InterlockedIncrement(&sharedCount);
    InterlockedDecrement(&sharedCount);
    InterlockedIncrement(&sharedCount);
  }
  return 0;
}

TEST(ConformanceThreads, InterlockedIncrementsFromManyThreadsAreNotLost) {
  sharedCount = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(CreateThread(nullptr, 0, incrementMany, nullptr, 0, nullptr));
  for (HANDLE thread : threads) {
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  // Four threads × 20000 = 80000.
  EXPECT_EQ(sharedCount, 4 * 20000);
}

}  // namespace
