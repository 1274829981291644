// uniqueName, NamedEvent and NamedMutex.
#include <gtest/gtest.h>

#include "common/named_event.h"
#include "common/named_mutex.h"
#include "common/unique_name.h"
#include "tests/support/run_on_thread.h"

namespace tessel {
namespace {

// Probes from a second thread because the mutex is recursive for its owner, so a wait on the
// owning thread would succeed. When the probe acquires it, whether signalled or abandoned, it
// releases at once. The caller therefore sees WAIT_TIMEOUT while some other thread holds the mutex
// and WAIT_OBJECT_0 when it is free, and ownership stays as it was.
DWORD waitFromAnotherThread(HANDLE handle) {
  DWORD result = 0xdeadbeef;
  test::runOnThread([&] {
    result = WaitForSingleObject(handle, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(handle);
  });
  return result;
}

TEST(UniqueNameTest, IsAGuidWithoutBraces) {
  const std::string name = uniqueName();
  ASSERT_EQ(name.size(), 36u);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {  // positions 9, 14, 19, 24 from 1
      EXPECT_EQ(c, '-') << name;
    } else {
      // Only uppercase hex digits pass, so a lowercase digit fails the check.
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
    }
  }
  EXPECT_NE(uniqueName(), name);
}

TEST(NamedEventTest, ManualResetEventSharedByName) {
  const std::string name = uniqueName();
  NamedEvent event(name);
  ASSERT_NE(event.handle(), nullptr);
  EXPECT_EQ(event.name(), name);
  EXPECT_EQ(WaitForSingleObject(event.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Opening the same name reaches the same kernel event, so setting it through one object signals
  // the other. The timeout checked above shows the event starts unsignalled.
  NamedEvent same(name);
  same.set();
  EXPECT_EQ(WaitForSingleObject(event.handle(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event.handle(), 0), static_cast<DWORD>(WAIT_OBJECT_0));  // manual
  event.reset();
  EXPECT_EQ(WaitForSingleObject(same.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(NamedMutexTest, TwoObjectsOnOneNameShareOneMutex) {
  const std::string name = uniqueName();
  NamedMutex first(name, true);
  ASSERT_NE(first.handle(), nullptr);
  HANDLE secondHandle = nullptr;
  DWORD whileHeld = 0;
  test::runOnThread([&] {
    NamedMutex second(name, false);
    secondHandle = second.handle();
    whileHeld = WaitForSingleObject(second.handle(), 0);
  });
  EXPECT_NE(secondHandle, nullptr);
  EXPECT_EQ(whileHeld, static_cast<DWORD>(WAIT_TIMEOUT));

  // Recursive for the owner: one more level, then two releases.
  EXPECT_EQ(first.wait(), static_cast<DWORD>(WAIT_OBJECT_0));
  // After wait the owner holds two levels, so one release still leaves the mutex held against
  // other threads.
  EXPECT_TRUE(first.release());
  EXPECT_EQ(waitFromAnotherThread(first.handle()), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(first.release());
  // With no level left the thread no longer owns the mutex, and the release reports failure.
  EXPECT_FALSE(first.release());
  EXPECT_EQ(waitFromAnotherThread(first.handle()), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(NamedMutexTest, DefaultMutexHasAUniqueNameAndIsNotAcquired) {
  NamedMutex a;
  NamedMutex b;
  EXPECT_EQ(a.name().size(), 36u);
  EXPECT_NE(a.name(), b.name());
  ASSERT_NE(a.handle(), nullptr);
  EXPECT_FALSE(a.release());
  EXPECT_EQ(waitFromAnotherThread(a.handle()), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(NamedMutexTest, AssignmentReleasesTheOldMutexAndDuplicatesTheNewOne) {
  NamedMutex target(uniqueName(), true);
  NamedMutex keepOld = target;  // a second handle, to watch the old mutex
  NamedMutex source(uniqueName(), false);

  // Assigning gives up target's ownership of the old mutex, which keepOld then finds free, and
  // opens target's own handle on source's mutex.
  target = source;
  EXPECT_EQ(target.name(), source.name());
  EXPECT_NE(target.handle(), source.handle());
  EXPECT_EQ(waitFromAnotherThread(keepOld.handle()), static_cast<DWORD>(WAIT_OBJECT_0));

  // One mutex behind both: owned through one, held against the other.
  target.wait();
  EXPECT_EQ(waitFromAnotherThread(source.handle()), static_cast<DWORD>(WAIT_TIMEOUT));
  // Ownership belongs to the thread, not the handle, so releasing through source undoes the level
  // taken through target.
  EXPECT_TRUE(source.release());

  NamedMutex& alias = target;
  target = alias;  // self-assignment keeps the mutex
  EXPECT_NE(target.handle(), nullptr);
}

// Without that release the mutex would stay owned by this thread, because the watcher's handle
// keeps it alive, and the probe would time out.
TEST(NamedMutexTest, DestructorReleasesTheOwnersLevel) {
  const std::string name = uniqueName();
  NamedMutex watcher(name, false);
  { NamedMutex owner(name, true); }
  EXPECT_EQ(waitFromAnotherThread(watcher.handle()), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace tessel
