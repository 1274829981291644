/*
 * Tests LockCounter. increment and decrement return the count after the change, the Previous forms
 * return it before, and reset sets it to zero. The first test walks one table of steps; the second
 * runs four threads at once to show that no update is lost.
 */
#include "common/lock_counter.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace tessel {
namespace {

TEST(LockCounterTest, EachOperationReturnsTheCountBeforeOrAfterItsChange) {
  enum class Op { IncrementPrevious, Increment, DecrementPrevious, Decrement, Reset };
  struct Step {
    Op op;
    LONG result;  // ignored for Reset
    LONG after;
  };
  // Trace from 0: IncrementPrevious returns 0 and leaves 1, Increment gives 2, and later Decrement
  // goes from 0 to -1, so the count may go negative.
  const Step steps[] = {
      {Op::IncrementPrevious, 0, 1}, {Op::Increment, 2, 2},   {Op::DecrementPrevious, 2, 1},
      {Op::Decrement, 0, 0},         {Op::Decrement, -1, -1}, {Op::IncrementPrevious, -1, 0},
      {Op::Increment, 1, 1},         {Op::Reset, 0, 0},       {Op::DecrementPrevious, 0, -1},
  };
  LockCounter counter;
  EXPECT_EQ(counter.value(), 0);
  int index = 0;
  for (const Step& step : steps) {
    // Preset to the expected value, so the Reset step, which returns nothing, passes the result
    // check.
    LONG result = step.result;
    switch (step.op) {
      case Op::IncrementPrevious:
        result = counter.incrementPrevious();
        break;
      case Op::Increment:
        result = counter.increment();
        break;
      case Op::DecrementPrevious:
        result = counter.decrementPrevious();
        break;
      case Op::Decrement:
        result = counter.decrement();
        break;
      case Op::Reset:
        counter.reset();
        break;
    }
    EXPECT_EQ(result, step.result) << "step " << index;
    EXPECT_EQ(counter.value(), step.after) << "step " << index;
    ++index;
  }
}

// Each pass adds two and takes away one, a net gain of 1, so each thread adds 10000.
DWORD WINAPI churn(LPVOID argument) {
  auto* counter = static_cast<LockCounter*>(argument);
  for (int i = 0; i < 10000; ++i) {
    counter->increment();
    counter->incrementPrevious();
    counter->decrement();
  }
  return 0;
}

TEST(LockCounterTest, ConcurrentChangesAreNotLost) {
  LockCounter counter;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(CreateThread(nullptr, 0, churn, &counter, 0, nullptr));
  for (HANDLE thread : threads) {
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  // The total is exact only if no increment or decrement is lost between threads.
  EXPECT_EQ(counter.value(), 4 * 10000);
}

}  // namespace
}  // namespace tessel
