// Conformance of the file calls: opening with each disposition, reading and
// writing, appending, byte-range locks between two handles of one process,
// renaming over a file and deleting.  The same assertions hold on the host
// layer (C: is the machine state's drive_c) and on Windows (under Wine).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/wine.h"

namespace {

// Written into out-parameters and the last error before a call, so a call that leaves them
// untouched shows up as a mismatch.
constexpr DWORD kPoison = 0xdeadbeef;

class FilesTest : public ::testing::Test {
 protected:
  // The process id plus a per-process serial gives each test its own folder, both within one run
  // and across runs side by side.
  void SetUp() override {
    static int serial = 0;
    folder_ = "C:\\tessel-files-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(serial++);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << GetLastError();
  }
  // Only the Windows build removes the folder, ignoring any error from the removal.
  void TearDown() override {
#ifdef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
#endif
  }

  std::string path(const char* name) const {
    return folder_ + "\\" + name;
  }

  // Sharing read and write access lets a second handle open a file that is already open, as the
  // append and lock tests need.
  HANDLE open(const char* name, DWORD access, DWORD disposition) const {
    return CreateFileA(path(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // CREATE_ALWAYS truncates, so the file afterwards holds exactly `text`.
  void write(const char* name, const std::string& text) const {
    HANDLE file = open(name, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = kPoison;
    EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    CloseHandle(file);
  }

  // The whole file, or "<missing>".
  std::string read(const char* name) const {
    HANDLE file = open(name, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string text;
    // A 7-byte buffer makes any file longer than seven bytes take several reads; "0123456789"
    // takes two, then a read of zero bytes.
    char buffer[7];
    DWORD got = kPoison;
    // The loop stops on a failed read or on a successful read of zero bytes.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      text.append(buffer, got);
    EXPECT_EQ(got, 0u);  // the end reads as success with nothing read
    CloseHandle(file);
    return text;
  }

  tessel::test::MachinePrefix prefix_;
  std::string folder_;
};

TEST_F(FilesTest, DispositionsOpenCreateAndTruncateAsTheyName) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;           // last error after the call
    const char* contents;  // the file afterwards
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // The result is ignored: the file may not exist. Each row must start from no file, or from
    // "old" written just below.
    DeleteFileA(path("f").c_str());
    if (c.exists) write("f", "old");
    // With the last error poisoned, the ERROR_SUCCESS rows show that a successful open sets it to
    // zero.
    SetLastError(kPoison);
    HANDLE file = open("f", GENERIC_READ | GENERIC_WRITE, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // CREATE_ALWAYS and TRUNCATE_EXISTING empty an existing "old"; OPEN_* and a refused CREATE_NEW
    // keep it.
    EXPECT_EQ(read("f"), c.contents);
  }

  SetLastError(kPoison);
  // OPEN_ALWAYS cannot create a file in a folder that does not exist, and the error names the
  // path, not the file.
  EXPECT_EQ(CreateFileA((folder_ + "\\no-such-folder\\f").c_str(), GENERIC_READ, 0, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, WritesAtThePointerOrAppendAtTheEnd) {
  write("f", "0123456789");
  HANDLE file = open("f", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // A fresh handle writes at offset 0, overwriting two bytes without truncating the other eight.
  EXPECT_TRUE(WriteFile(file, "ab", 2, &written, nullptr));
  EXPECT_TRUE(FlushFileBuffers(file));
  CloseHandle(file);
  EXPECT_EQ(read("f"), "ab23456789");

  // Append access alone: each write goes to the end, from any handle.
  HANDLE first = open("f", FILE_APPEND_DATA, OPEN_ALWAYS);
  HANDLE second = open("f", FILE_APPEND_DATA, OPEN_ALWAYS);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(first, "X", 1, &written, nullptr));
  EXPECT_TRUE(WriteFile(second, "Y", 1, &written, nullptr));
  EXPECT_TRUE(WriteFile(first, "Z", 1, &written, nullptr));
  CloseHandle(first);
  CloseHandle(second);
  EXPECT_EQ(read("f"), "ab23456789XYZ");

  // A read-only handle refuses writes; a closed handle is no handle.
  file = open("f", GENERIC_READ, OPEN_EXISTING);
  written = kPoison;
  EXPECT_FALSE(WriteFile(file, "!", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A refused write reports zero bytes written, overwriting the poison.
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(CloseHandle(file));
  // Once closed, the handle value is no longer valid, so closing it again fails.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, RangeLocksBelongToTheirHandle) {
  write("lock", "");
  HANDLE first = open("lock", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE second = open("lock", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  // FAIL_IMMEDIATELY makes a conflict return ERROR_LOCK_VIOLATION at once instead of blocking this
  // single thread.
  const DWORD now = LOCKFILE_FAIL_IMMEDIATELY;
  const DWORD exclusive = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;

  // Shared locks share; an exclusive one waits for them (here: fails).
  EXPECT_TRUE(LockFileEx(first, now, 0, 1, 0, &at));
  EXPECT_TRUE(LockFileEx(second, now, 0, 1, 0, &at));
  // While `first` holds a shared lock on byte 0, `second` cannot take it exclusively, even though
  // it holds a shared lock there itself.
  EXPECT_FALSE(LockFileEx(second, exclusive, 0, 1, 0, &at));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_TRUE(UnlockFileEx(first, 0, 1, 0, &at));
  EXPECT_TRUE(UnlockFileEx(second, 0, 1, 0, &at));

  // An exclusive lock keeps out the other handle until it is released or
  // its handle closed; other ranges stay free.
  EXPECT_TRUE(LockFileEx(first, exclusive, 0, 1, 0, &at));
  EXPECT_FALSE(LockFileEx(second, now, 0, 1, 0, &at));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  OVERLAPPED later{};
  // Byte 1 is a separate range, free while byte 0 is exclusively locked.
  later.Offset = 1;
  EXPECT_TRUE(LockFileEx(second, exclusive, 0, 1, 0, &later));
  EXPECT_TRUE(UnlockFileEx(second, 0, 1, 0, &later));
  // Closing `first` releases its exclusive lock, which lets `second` take byte 0.
  CloseHandle(first);
  EXPECT_TRUE(LockFileEx(second, exclusive, 0, 1, 0, &at));

  // Only a range as it was locked can be unlocked.  Windows reports
  // ERROR_NOT_LOCKED; Wine reports ERROR_LOCK_VIOLATION instead (a known
  // divergence of Wine's, accepted there).
  const DWORD notLocked =
      tessel::test::runningUnderWine() ? ERROR_LOCK_VIOLATION : ERROR_NOT_LOCKED;
  SetLastError(kPoison);
  // Unlocking two bytes where one was locked fails; the range must match the lock exactly.
  EXPECT_FALSE(UnlockFileEx(second, 0, 2, 0, &at));
  EXPECT_EQ(GetLastError(), notLocked);
  EXPECT_TRUE(UnlockFileEx(second, 0, 1, 0, &at));
  // A second unlock of the same range fails, since the lock is already gone.
  EXPECT_FALSE(UnlockFileEx(second, 0, 1, 0, &at));
  EXPECT_EQ(GetLastError(), notLocked);
  CloseHandle(second);
}

TEST_F(FilesTest, MoveReplacesOnlyWhenAskedAndDeleteRemoves) {
  struct Case {
    bool targetExists;
    DWORD flags;
    bool moves;
    DWORD error;
  };
  const Case cases[] = {
      {false, 0, true, 0},
      {true, 0, false, ERROR_ALREADY_EXISTS},
      {true, MOVEFILE_REPLACE_EXISTING, true, 0},
      {true, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.targetExists << " flags " << c.flags);
    // "from" is rewritten for every row because a successful move takes it away; "to" is deleted
    // so the first row's target is absent.
    DeleteFileA(path("to").c_str());
    write("from", "new");
    if (c.targetExists) write("to", "old");
    SetLastError(kPoison);
    // The BOOL result is compared as true or false, not as a particular non-zero value.
    EXPECT_EQ(MoveFileExA(path("from").c_str(), path("to").c_str(), c.flags) != FALSE, c.moves);
    if (!c.moves) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(read("to"), c.moves ? "new" : "old");
    EXPECT_EQ(read("from"), c.moves ? "<missing>" : "new");
  }

  SetLastError(kPoison);
  // A missing source fails with FILE_NOT_FOUND even when replacing is allowed.
  EXPECT_FALSE(MoveFileExA(path("none").c_str(), path("to").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(DeleteFileA(path("to").c_str()));
  // Deleting a file that is already gone fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA(path("to").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(read("to"), "<missing>");
}

TEST_F(FilesTest, FoldersAreMadeOneLevelAtATime) {
  SetLastError(kPoison);
  // The test's own folder already exists, so creating it again fails with ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateDirectoryA(folder_.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Each call makes only one level: "a\b" fails with a path error until "a" exists.
  EXPECT_FALSE(CreateDirectoryA(path("a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(CreateDirectoryA(path("a").c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryA(path("a\\b").c_str(), nullptr));
  write("a\\b\\f", "inside");
  EXPECT_EQ(read("a\\b\\f"), "inside");
}

}  // namespace
