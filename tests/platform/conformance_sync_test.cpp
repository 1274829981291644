// Conformance of events, mutexes, waits, handle duplication and security
// descriptors: the same assertions hold on the host layer and on Windows
// (under Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/wine.h"

namespace {

// Short names for the two wait results the tests compare with; for a single object WAIT_OBJECT_0
// means the wait ended because the object was signalled.
constexpr DWORD kSignalled = WAIT_OBJECT_0;
constexpr DWORD kTimeout = WAIT_TIMEOUT;

// A name no other test (or earlier run under the same Wine server) uses.
std::string freshName(const char* what) {
  // StringFromGUID2 writes the braced GUID text (38 characters and a NUL) into a buffer of 64; the
  // text is ASCII, so casting each wide unit to char keeps it intact.
  GUID guid{};
  CoCreateGuid(&guid);
  WCHAR wide[64];
  StringFromGUID2(guid, wide, 64);
  // The result reads "tessel-conformance-", the kind of object, a dash and the braced GUID.
  std::string name = std::string("tessel-conformance-") + what + "-";
  for (const WCHAR* p = wide; *p != 0; ++p) name += static_cast<char>(*p);
  return name;
}

// Runs `routine(argument)` on a new thread and waits for it to end.
DWORD runOnThread(LPTHREAD_START_ROUTINE routine, LPVOID argument) {
  // The wait has no time limit, so a routine that never returns hangs the test; the exit code
  // comes back as the result, and it keeps its starting value if GetExitCodeThread fails.
  HANDLE thread = CreateThread(nullptr, 0, routine, argument, 0, nullptr);
  EXPECT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), kSignalled);
  DWORD code = 0xdeadbeef;
  GetExitCodeThread(thread, &code);
  // The exit code is read before the handle is closed, since a closed handle can no longer be
  // asked for it.
  CloseHandle(thread);
  return code;
}

TEST(ConformanceSync, EventsFollowTheirResetMode) {
  // Steps: 'w' waits without time limit expecting `results` in order, 's'
  // sets, 'r' resets.
  struct Case {
    BOOL manualReset;
    BOOL initialState;
    const char* steps;
    // Holds one expected wait result for each 'w' in steps, consumed in order.
    std::vector<DWORD> waits;
  };
  // Trace of the third case (auto-reset, initially set, "wwsww"): the first wait succeeds and
  // consumes the signal, the second times out, the set signals again, the next wait succeeds and
  // the last times out. The fourth case shows that two sets in a row still give only one
  // successful wait.
  const Case cases[] = {
      {TRUE, TRUE, "wwrw", {kSignalled, kSignalled, kTimeout}},
      {TRUE, FALSE, "wsww", {kTimeout, kSignalled, kSignalled}},
      {FALSE, TRUE, "wwsww", {kSignalled, kTimeout, kSignalled, kTimeout}},
      {FALSE, FALSE, "wssww", {kTimeout, kSignalled, kTimeout}},  // signals do not add up
      {FALSE, TRUE, "rw", {kTimeout}},
  };
  for (const Case& c : cases) {
    HANDLE event = CreateEventA(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    // Index into waits, advanced only on a 'w' step.
    std::size_t next = 0;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 's') {
        EXPECT_TRUE(SetEvent(event));
      }
      if (*step == 'r') {
        EXPECT_TRUE(ResetEvent(event));
      }
      if (*step == 'w') {
        // Stops the case before indexing past waits if steps holds more 'w' steps than listed
        // results.
        ASSERT_LT(next, c.waits.size());
        // A zero timeout polls without blocking; on an auto-reset event a successful wait also
        // resets the event, which is what makes the following wait time out.
        EXPECT_EQ(WaitForSingleObject(event, 0), c.waits[next++])
            << "manual " << c.manualReset << " initial " << c.initialState << " steps " << c.steps
            << " wait " << next;
      }
    }
    EXPECT_TRUE(CloseHandle(event));
  }
}

// The thread's exit code is the result of its wait, so the test can read back how the wait ended.
DWORD WINAPI waitForEvent(LPVOID event) {
  return WaitForSingleObject(event, INFINITE);
}

TEST(ConformanceSync, SettingAnEventReleasesAWaitingThread) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, waitForEvent, event, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Waiting 50 ms on the thread handle and timing out shows the thread is still blocked on the
  // unset event.
  EXPECT_EQ(WaitForSingleObject(thread, 50), kTimeout);  // still waiting
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), kSignalled);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  // An exit code of WAIT_OBJECT_0 shows the thread's wait ended because the event was set.
  EXPECT_EQ(code, kSignalled);
  CloseHandle(thread);
  CloseHandle(event);
}

TEST(ConformanceSync, NamedObjectsShareOneNamespace) {
  const std::string name = freshName("event");
  // The last error is primed with a value that neither success nor any expected error has, so the
  // check after the call proves the call wrote it.
  SetLastError(0xdeadbeef);
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // A second create opens the same event; its flags are ignored.
  HANDLE second = CreateEventA(nullptr, FALSE, TRUE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Both handles reach one object: the values differ, yet setting through second signals first.
  EXPECT_NE(second, first);
  // The event was made manual-reset and unset; the second create's auto-reset, initially-set
  // arguments changed nothing.
  EXPECT_EQ(WaitForSingleObject(first, 0), kTimeout);
  SetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), kSignalled);

  HANDLE opened = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);
  // Being manual-reset, the event stayed signalled until this reset through a third handle, which
  // the second handle then sees.
  ResetEvent(opened);
  EXPECT_EQ(WaitForSingleObject(second, 0), kTimeout);

  // The name belongs to an event: a mutex cannot have it.
  SetLastError(0xdeadbeef);
  // Events and mutexes share one namespace: a name held by an event makes both the mutex create
  // and the mutex open fail with ERROR_INVALID_HANDLE, not ERROR_ALREADY_EXISTS.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The name goes with the last handle.
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(opened);
  // With all three handles closed the event is gone and its name with it, so opening fails with
  // ERROR_FILE_NOT_FOUND.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Filled by probeMutex on another thread and read only after runOnThread has waited for that
// thread to end, so the reads need no other synchronization.
struct MutexProbe {
  HANDLE mutex;
  DWORD waitResult;
  BOOL released;
  DWORD releaseError;
};

// From another thread: a wait that does not block, then a release.
DWORD WINAPI probeMutex(LPVOID argument) {
  auto* probe = static_cast<MutexProbe*>(argument);
  probe->waitResult = WaitForSingleObject(probe->mutex, 0);
  SetLastError(0xdeadbeef);
  probe->released = ReleaseMutex(probe->mutex);
  probe->releaseError = GetLastError();
  if (probe->waitResult == kSignalled) ReleaseMutex(probe->mutex);
  return 0;
}

TEST(ConformanceSync, MutexIsRecursiveForItsOwnerAndRefusesOthers) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kSignalled);  // owner again: level 2

  // released starts TRUE so that the EXPECT_FALSE below proves ReleaseMutex stored its failure.
  MutexProbe probe{mutex, 0, TRUE, 0};
  runOnThread(probeMutex, &probe);
  // The non-owner can neither take the mutex (the zero wait times out) nor release it
  // (ERROR_NOT_OWNER); the owner's two levels are unchanged.
  EXPECT_EQ(probe.waitResult, kTimeout);
  EXPECT_FALSE(probe.released);
  EXPECT_EQ(probe.releaseError, static_cast<DWORD>(ERROR_NOT_OWNER));

  // Two releases undo levels 2 and 1; the third finds no level and fails.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReleaseMutex(mutex));  // no level left
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  probe = MutexProbe{mutex, 0, TRUE, 0};
  runOnThread(probeMutex, &probe);
  // The mutex is free now, so the other thread's wait takes it and its release succeeds.
  EXPECT_EQ(probe.waitResult, kSignalled);  // free now
  EXPECT_TRUE(probe.released);
  CloseHandle(mutex);
}

TEST(ConformanceSync, SecondCreateOfANamedMutexOpensItWithoutTakingIt) {
  const std::string name = freshName("mutex");
  SetLastError(0xdeadbeef);
  // Created with initial ownership, so the creating thread holds it at level 1.
  HANDLE owned = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // Creating an existing name only opens it: the request for ownership is ignored, no level is
  // added and the last error is ERROR_ALREADY_EXISTS.
  HANDLE again = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);

  // One mutex, owned once: the second create took no level.
  EXPECT_TRUE(ReleaseMutex(again));
  // Ownership belongs to the mutex, so the release through again dropped the only level, leaving
  // none for a release through opened.
  EXPECT_FALSE(ReleaseMutex(opened));

  // Only waitResult is checked here; the probe shows another thread can now take the mutex.
  MutexProbe probe{opened, 0, FALSE, 0};
  runOnThread(probeMutex, &probe);
  EXPECT_EQ(probe.waitResult, kSignalled);

  SetLastError(0xdeadbeef);
  // A name never created cannot be opened and fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, freshName("missing").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(owned);
  CloseHandle(again);
  CloseHandle(opened);
}

// Takes the mutex and returns without releasing it, so the thread ends while still owning it.
DWORD WINAPI takeAndEnd(LPVOID mutex) {
  return WaitForSingleObject(mutex, INFINITE);
}

TEST(ConformanceSync, MutexOfAnEndedOwnerIsAbandonedOnce) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  // The thread's wait took the free mutex before the thread ended.
  EXPECT_EQ(runOnThread(takeAndEnd, mutex), kSignalled);

  // The first wait after the owner ended reports WAIT_ABANDONED and still gives ownership to the
  // waiter.
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));                      // the waiter owns it now
  EXPECT_EQ(WaitForSingleObject(mutex, 0), kSignalled);  // abandoned only once
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(ConformanceSync, DuplicatedHandlesReachTheSameObject) {
  const std::string name = freshName("duplicated");
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  // copy is primed with a value DuplicateHandle would not return, so the test can tell the call
  // wrote it.
  HANDLE copy = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xdeadbeef));
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_NE(copy, event);
  // Closing the original leaves the event alive, since copy still refers to it.
  EXPECT_TRUE(CloseHandle(event));  // the object stays for the copy
  SetEvent(copy);
  EXPECT_EQ(WaitForSingleObject(copy, 0), kSignalled);

  // DUPLICATE_CLOSE_SOURCE closes the copy: once the new handle is closed
  // too, no handle keeps the object, so its name is free.  (Handle values
  // may be reused at once, so the closed value itself proves nothing.)
  HANDLE moved = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  // moved reaches the same event, still signalled from the SetEvent above.
  EXPECT_EQ(WaitForSingleObject(moved, 0), kSignalled);
  EXPECT_TRUE(CloseHandle(moved));
  SetLastError(0xdeadbeef);
  // Opening fails only if no handle keeps the event, which shows DUPLICATE_CLOSE_SOURCE closed
  // copy; had copy stayed open, its name would still be found.
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  SetLastError(0xdeadbeef);
  // moved is closed, so duplicating it fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), moved, GetCurrentProcess(), &copy, 0, FALSE,
                               DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Ownership belongs to the mutex, not to the handle.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  HANDLE mutexCopy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mutex, GetCurrentProcess(), &mutexCopy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // The mutex was created owned at level 1; releasing through the duplicate drops that level, so
  // the release through the original handle finds none left.
  EXPECT_TRUE(ReleaseMutex(mutexCopy));
  EXPECT_FALSE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  CloseHandle(mutexCopy);
}

TEST(ConformanceSync, ClosedHandlesFailAndTimeoutsExpire) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // An unset auto-reset event makes the 20 ms wait expire.
  EXPECT_EQ(WaitForSingleObject(event, 20), kTimeout);
  EXPECT_TRUE(CloseHandle(event));
  SetLastError(0xdeadbeef);
  // Every call on the closed handle fails with ERROR_INVALID_HANDLE; the wait reports it as
  // WAIT_FAILED.
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_FAILED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ConformanceSync, HandleCountFollowsOpenHandles) {
  DWORD before = 0xdeadbeef;
  // Counts are taken before, while, and after two new handles are open; each is primed so a call
  // that writes nothing shows.
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  DWORD during = 0xdeadbeef;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &during));
  CloseHandle(event);
  CloseHandle(mutex);
  DWORD after = 0xdeadbeef;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  // Under Wine the call succeeds but reports zero, so the test prints the divergence, checks only
  // that the count is 0, and skips the before-and-after comparison.
  if (tessel::test::runningUnderWine()) {
    // Known divergence of the oracle: the call succeeds and counts nothing.
    std::printf("known divergence under Wine (handle count): %s\n",
                tessel::test::kWineCountsNoHandles);
    EXPECT_EQ(during, 0u);
    return;
  }
  // The event and the mutex add exactly two handles, and closing them brings the count back to
  // where it was.
  EXPECT_EQ(during, before + 2);
  EXPECT_EQ(after, before);
}

TEST(ConformanceSync, SecurityDescriptorWithNullDacl) {
  // 24 bytes is the 64-bit layout: nLength padded to 8, the descriptor pointer, and the BOOL
  // padded to 8; 40 is the size of a 64-bit SECURITY_DESCRIPTOR.
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), 24u);
  EXPECT_EQ(static_cast<std::size_t>(SECURITY_DESCRIPTOR_MIN_LENGTH), 40u);

  SECURITY_DESCRIPTOR descriptor;
  SetLastError(0xdeadbeef);
  // Only SECURITY_DESCRIPTOR_REVISION is accepted; revision 2 fails with ERROR_UNKNOWN_REVISION.
  EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(IsValidSecurityDescriptor(&descriptor));

  // The outputs are primed with values no result would give, so the checks prove
  // GetSecurityDescriptorDacl wrote them.
  BOOL present = 0x55;
  BOOL defaulted = 0x55;
  PACL dacl = reinterpret_cast<PACL>(static_cast<ULONG_PTR>(0xdeadbeef));
  ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &dacl, &defaulted));
  // A freshly initialized descriptor has no DACL.
  EXPECT_FALSE(present);

  // A DACL marked present but null, which Windows reads as allowing every access, unlike having no
  // DACL at all.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, TRUE));
  ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_EQ(dacl, nullptr);
  EXPECT_TRUE(defaulted);

  // The descriptor with the null DACL is handed to CreateEventA through SECURITY_ATTRIBUTES, with
  // handle inheritance off.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  HANDLE event = CreateEventA(&attributes, TRUE, FALSE, freshName("secured").c_str());
  ASSERT_NE(event, nullptr);
  CloseHandle(event);
}

}  // namespace
