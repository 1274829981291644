// Conformance of the event log: writing entries holds on both builds; the
// read-back rows run on the host build only, since Wine keeps no event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/wine.h"

namespace {

constexpr char kSource[] = "Tessel Conformance";
// The Reserved field of every record: "LfLe".
constexpr DWORD kRecordSignature = 0x654c664c;

using Entry = tessel::test::LogEntry;

// Takes one raw record from the start of a read buffer and returns it as an Entry with its fields
// pulled out.
Entry parse(const BYTE* at) {
  return tessel::test::parseLogRecord(at);
}

// Every record from where the handle stands, until the end of the log, which
// must be reported as ERROR_HANDLE_EOF.
std::vector<Entry> readAll(HANDLE log, DWORD flags, DWORD bufferSize = 0x10000) {
  // Receives the error that stopped the reading; anything but ERROR_HANDLE_EOF means the read
  // failed before the end of the log.
  DWORD endError = 0;
  std::vector<Entry> entries = tessel::test::readLogRecords(log, flags, bufferSize, &endError);
  EXPECT_EQ(endError, static_cast<DWORD>(ERROR_HANDLE_EOF));
  return entries;
}

// Passes the strings with their count and no user SID. Empty data goes as a null pointer with
// length 0, so an event with no data reads back with empty data.
void report(HANDLE source, WORD type, WORD category, DWORD id, std::vector<const char*> strings,
            std::string data = {}) {
  ASSERT_TRUE(ReportEventA(source, type, category, id, nullptr, static_cast<WORD>(strings.size()),
                           static_cast<DWORD>(data.size()), strings.data(),
                           data.empty() ? nullptr : data.data()));
}

// The read-back rows: the host build reads its journal back; under Wine
// there is nothing to read.
class ConformanceEventLogReadBack : public ::testing::Test {
 protected:
  // Skipping in SetUp stops the test body from running, so no read-back row runs under Wine.
  void SetUp() override {
    if (tessel::test::runningUnderWine()) GTEST_SKIP() << tessel::test::kWineKeepsNoEventLog;
  }

  // A fixture member, so it lives for the whole test. The rows below expect each test to start
  // with an empty Application log whose numbering begins at 1.
  tessel::test::MachinePrefix prefix_;
};

// A sequential read must name a direction. Without one the read fails with
// ERROR_INVALID_PARAMETER, as the seek test shows.
constexpr DWORD kForwards = EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ;
constexpr DWORD kBackwards = EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ;

TEST(ConformanceEventLogWrite, SourceRegistersReportsAndDeregisters) {
  tessel::test::MachinePrefix prefix;
  HANDLE source = RegisterEventSourceA(nullptr, kSource);
  ASSERT_NE(source, nullptr);
  const char* strings[] = {"written on both builds"};
  EXPECT_TRUE(
      ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 5, nullptr, 1, 0, strings, nullptr));
  // An event with no strings at all: a count of 0 with a null array is accepted.
  EXPECT_TRUE(ReportEventA(source, EVENTLOG_SUCCESS, 0, 0, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_TRUE(DeregisterEventSource(source));
  HANDLE log = OpenEventLogA(nullptr, "Application");
  ASSERT_NE(log, nullptr);
  DWORD count = 0xdeadbeef;
  EXPECT_TRUE(GetNumberOfEventLogRecords(log, &count));
  EXPECT_TRUE(CloseEventLog(log));
}

TEST_F(ConformanceEventLogReadBack, RecordsComeBackInThePlatformLayout) {
  // Timestamps are whole seconds, so `before` and `after` bracket every record's generated time
  // even when the writes fall within one second.
  const auto before = static_cast<DWORD>(std::time(nullptr));
  HANDLE source = RegisterEventSourceA(nullptr, kSource);
  ASSERT_NE(source, nullptr);
  // The strings carry a tab, newline, backslash, carriage return, bytes above 0x7F and an empty
  // string. The data holds an embedded NUL, kept by giving the length 3. Every one must read back
  // byte for byte.
  report(source, EVENTLOG_ERROR_TYPE, 3, 7,
         {"first", "tab\there\nnew line \\ back\r", "\xE9t\xE9", ""},
         std::string("\x01\x00\x03", 3));
  // An event id with the high bits set must come back as the full 32-bit value.
  report(source, EVENTLOG_WARNING_TYPE, 0, 0xC0000005u, {});
  report(source, EVENTLOG_INFORMATION_TYPE, 0, 5, {"last"});
  DeregisterEventSource(source);
  const auto after = static_cast<DWORD>(std::time(nullptr));

  HANDLE log = OpenEventLogA(nullptr, "Application");
  ASSERT_NE(log, nullptr);
  DWORD count = 0;
  ASSERT_TRUE(GetNumberOfEventLogRecords(log, &count));
  EXPECT_EQ(count, 3u);
  DWORD oldest = 0;
  ASSERT_TRUE(GetOldestEventLogRecord(log, &oldest));
  EXPECT_EQ(oldest, 1u);

  const std::vector<Entry> entries = readAll(log, kForwards);
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    EXPECT_EQ(entry.number, i + 1);
    EXPECT_EQ(entry.signature, kRecordSignature);
    // Records are padded to a multiple of four bytes. The length copied at the record's end must
    // match the header.
    EXPECT_EQ(entry.length % 4, 0u);
    EXPECT_EQ(entry.trailingLength, entry.length);
    EXPECT_GE(entry.generated, before);
    EXPECT_LE(entry.generated, after);
    // A record cannot be written before it was generated.
    EXPECT_GE(entry.written, entry.generated);
    EXPECT_EQ(entry.source, kSource);
    EXPECT_FALSE(entry.computer.empty());
  }
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].category, 3);
  EXPECT_EQ(entries[0].eventId, 7u);
  EXPECT_EQ(entries[0].strings,
            (std::vector<std::string>{"first", "tab\there\nnew line \\ back\r", "\xE9t\xE9", ""}));
  EXPECT_EQ(entries[0].data, std::string("\x01\x00\x03", 3));
  EXPECT_EQ(entries[1].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(entries[1].eventId, 0xC0000005u);
  EXPECT_TRUE(entries[1].strings.empty());
  EXPECT_TRUE(entries[1].data.empty());
  EXPECT_EQ(entries[2].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(entries[2].strings, std::vector<std::string>{"last"});
  CloseEventLog(log);
}

TEST_F(ConformanceEventLogReadBack, ShortBufferReportsTheSizeOfTheNextRecord) {
  HANDLE log = OpenEventLogA(nullptr, "Application");
  ASSERT_NE(log, nullptr);
  BYTE buffer[512];
  DWORD read = 0xdeadbeef;
  DWORD needed = 0xdeadbeef;
  SetLastError(0xdeadbeef);
  // The log starts empty, so even a large buffer reads nothing and the call fails with end of log
  // rather than a size error.
  EXPECT_FALSE(ReadEventLogA(log, kForwards, 0, buffer, sizeof buffer, &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));  // empty log

  HANDLE source = RegisterEventSourceA(nullptr, kSource);
  report(source, EVENTLOG_INFORMATION_TYPE, 0, 1, {"a string of some length"});
  report(source, EVENTLOG_INFORMATION_TYPE, 0, 2, {"b"});

  SetLastError(0xdeadbeef);
  // Sixteen bytes is smaller than a record header. The call fails, reads nothing, and puts the
  // size of the first record in `needed`.
  EXPECT_FALSE(ReadEventLogA(log, kForwards, 0, buffer, 16, &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(read, 0u);
  const DWORD first = needed;
  ASSERT_GT(first, sizeof(EVENTLOGRECORD));
  ASSERT_LE(first, sizeof buffer);

  // Exactly the size needed: that one record and no more.
  ASSERT_TRUE(ReadEventLogA(log, kForwards, 0, buffer, first, &read, &needed));
  EXPECT_EQ(read, first);
  EXPECT_EQ(parse(buffer).number, 1u);
  std::vector<Entry> rest = readAll(log, kForwards);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].eventId, 2u);

  // A forwards reader at the end sees what is written later.
  report(source, EVENTLOG_INFORMATION_TYPE, 0, 3, {"c"});
  rest = readAll(log, kForwards);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].number, 3u);
  DeregisterEventSource(source);
  CloseEventLog(log);
}

TEST_F(ConformanceEventLogReadBack, BackwardsAndSeekReads) {
  HANDLE source = RegisterEventSourceA(nullptr, kSource);
  for (DWORD id = 1; id <= 4; ++id) report(source, EVENTLOG_INFORMATION_TYPE, 0, id, {"x"});
  DeregisterEventSource(source);

  const auto numbers = [](const std::vector<Entry>& entries) {
    std::vector<DWORD> out;
    for (const Entry& entry : entries) out.push_back(entry.number);
    return out;
  };
  HANDLE log = OpenEventLogA(nullptr, "Application");
  // A 200-byte buffer forces several calls, so readAll must keep reading until end of log and keep
  // the backwards order 4, 3, 2, 1.
  EXPECT_EQ(numbers(readAll(log, kBackwards, 200)), (std::vector<DWORD>{4, 3, 2, 1}));
  CloseEventLog(log);

  log = OpenEventLogA(nullptr, "application");  // log names ignore case
  std::vector<BYTE> buffer(0x1000);
  DWORD read = 0;
  DWORD needed = 0;
  // The seek read starts at record 2 and, with a 4 KB buffer, returns records 2 through 4 in one
  // call. The handle then stands at the end.
  ASSERT_TRUE(ReadEventLogA(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 2, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &read, &needed));
  EXPECT_EQ(parse(buffer.data()).number, 2u);
  EXPECT_TRUE(readAll(log, kForwards).empty());  // the seek read took 2 to 4
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ, 0, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));  // no direction
  CloseEventLog(log);
}

// Each writer registers its own source. The tag prefix plus the counter makes every string unique
// across all writers, so the uniqueness check can spot a lost or doubled record.
DWORD WINAPI reportFifty(LPVOID tag) {
  HANDLE source = RegisterEventSourceA(nullptr, kSource);
  for (int i = 0; i < 50; ++i) {
    const std::string text = static_cast<const char*>(tag) + std::to_string(i);
    const char* strings[] = {text.c_str()};
    ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  }
  DeregisterEventSource(source);
  return 0;
}

TEST_F(ConformanceEventLogReadBack, ConcurrentWritersGetConsecutiveNumbers) {
  std::vector<std::string> tags = {"thread-a-", "thread-b-", "thread-c-"};
#ifndef _WIN32
  // Two more writers in processes of their own, appending to the same journal.
  std::vector<pid_t> children;
  // Every tag is appended before any thread starts, so the `data()` pointers handed to the threads
  // below stay valid.
  for (const char* tag : {"process-a-", "process-b-"}) {
    tags.emplace_back(tag);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      reportFifty(const_cast<char*>(tag));
      // `_exit` ends the child without running atexit handlers or static destructors, so the child
      // does no test-framework cleanup of its own.
      _exit(0);
    }
    children.push_back(child);
  }
#endif
  std::vector<HANDLE> threads;
  for (int i = 0; i < 3; ++i) {
    // The first three tags go to threads; the process tags, if any, were used by the children
    // above.
    threads.push_back(CreateThread(nullptr, 0, reportFifty, tags[i].data(), 0, nullptr));
  }
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
#ifndef _WIN32
  for (const pid_t child : children) {
    int status = 0;
    // Each child must exit normally with status 0, or its fifty records may be incomplete.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
#endif

  HANDLE log = OpenEventLogA(nullptr, "Application");
  const std::vector<Entry> entries = readAll(log, kForwards);
  CloseEventLog(log);
  // Fifty records per writer: 250 on the host with three threads and two processes, 150 on Windows
  // with threads only.
  ASSERT_EQ(entries.size(), 50 * tags.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Numbers running 1, 2, 3 with no gap or repeat show that no two concurrent writers took the
    // same number.
    EXPECT_EQ(entries[i].number, i + 1);
    ASSERT_EQ(entries[i].strings.size(), 1u);
    seen.insert(entries[i].strings[0]);
  }
  EXPECT_EQ(seen.size(), entries.size());  // every entry whole and once
}

// A log keeps within its MaxSize: the oldest records are overwritten as
// needed, unless Retention says they must be kept (for an hour here, or
// for ever), and then a full log refuses the new record with
// ERROR_LOG_FILE_FULL, keeping what it has.
TEST_F(ConformanceEventLogReadBack, LogKeepsWithinMaxSizeAsRetentionAllows) {
  struct Case {
    DWORD retention;
    bool overwrites;
  };
  const Case cases[] = {{0, true}, {3600, false}, {0xFFFFFFFF, false}};
  // A small limit, so sixty records of about fifty characters each are more than one log can hold.
  constexpr DWORD kMaxSize = 2048;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retention);
    // A prefix per case, made inside the loop, so each case's registry values and records are its
    // own. The kept cases expect numbering to begin at 1.
    tessel::test::MachinePrefix prefix;
    HKEY key = nullptr;
    // The limits are read from the Application log's key under Services\EventLog, written as
    // REG_DWORD values.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::pair<const char*, DWORD> settings[] = {{"MaxSize", kMaxSize},
                                                      {"Retention", c.retention}};
    for (const auto& [name, value] : settings) {
      ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof value),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);

    HANDLE source = RegisterEventSourceA(nullptr, kSource);
    DWORD accepted = 0;
    for (int i = 0; i < 60; ++i) {
      const std::string text = "record " + std::to_string(i) + " with some words to fill it";
      const char* strings[] = {text.c_str()};
      if (ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr)) {
        ++accepted;
        continue;
      }
      // A refusal is allowed only when retention forbids overwriting, and then it must be
      // ERROR_LOG_FILE_FULL.
      EXPECT_FALSE(c.overwrites);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOG_FILE_FULL));
    }
    DeregisterEventSource(source);

    HANDLE log = OpenEventLogA(nullptr, "Application");
    const std::vector<Entry> entries = readAll(log, kForwards);
    CloseEventLog(log);
    ASSERT_FALSE(entries.empty());
    DWORD bytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      bytes += entries[i].length;
      // Even after overwriting, the kept records run without holes: only the oldest are dropped.
      EXPECT_EQ(entries[i].number, entries[0].number + i);  // consecutive
    }
    EXPECT_LE(bytes, kMaxSize);
    // The log counts as filled if two more records of the last one's size would not fit. For
    // example, seventeen records of 120 bytes make 2040 ≤ 2048, and 2040 + 240 > 2048.
    EXPECT_GT(bytes + 2 * entries.back().length, kMaxSize) << "the log is filled";
    if (c.overwrites) {
      EXPECT_EQ(accepted, 60u);
      EXPECT_EQ(entries.back().number, 60u);  // the newest kept, the oldest gone
      EXPECT_GT(entries.front().number, 1u);
      EXPECT_EQ(entries.back().strings[0], "record 59 with some words to fill it");
    } else {
      EXPECT_EQ(entries.front().number, 1u);  // the oldest kept, the newest refused
      // Every accepted record is still there, none overwritten.
      EXPECT_EQ(entries.size(), accepted);
      EXPECT_LT(accepted, 60u);
    }
  }
}

}  // namespace
