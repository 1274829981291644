// Reads the Application event log back for tests: every entry, taken apart
// from the platform's record layout.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tessel::test {

struct LogEntry {
  DWORD length = 0;
  DWORD trailingLength = 0;
  DWORD signature = 0;
  DWORD number = 0;
  DWORD generated = 0;
  DWORD written = 0;
  DWORD eventId = 0;
  WORD type = 0;
  WORD category = 0;
  std::string source;
  std::string computer;
  std::vector<std::string> strings;
  std::string data;
};

// The record at `at`, in the layout ReadEventLogA writes.
inline LogEntry parseLogRecord(const BYTE* at) {
  EVENTLOGRECORD header;
  std::memcpy(&header, at, sizeof header);
  LogEntry entry;
  entry.length = header.Length;
  std::memcpy(&entry.trailingLength, at + header.Length - sizeof(DWORD), sizeof(DWORD));
  entry.signature = header.Reserved;
  entry.number = header.RecordNumber;
  entry.generated = header.TimeGenerated;
  entry.written = header.TimeWritten;
  entry.eventId = header.EventID;
  entry.type = header.EventType;
  entry.category = header.EventCategory;
  const char* names = reinterpret_cast<const char*>(at + sizeof header);
  entry.source = names;
  entry.computer = names + entry.source.size() + 1;
  const char* text = reinterpret_cast<const char*>(at + header.StringOffset);
  for (WORD i = 0; i < header.NumStrings; ++i) {
    entry.strings.emplace_back(text);
    text += entry.strings.back().size() + 1;
  }
  entry.data.assign(reinterpret_cast<const char*>(at + header.DataOffset), header.DataLength);
  return entry;
}

// Every record from where `log` stands, read with `flags` into a buffer of
// `bufferSize` bytes, until the end of the log; `endError` receives the
// error that ended the reading (ERROR_HANDLE_EOF at the end).
inline std::vector<LogEntry> readLogRecords(HANDLE log, DWORD flags, DWORD bufferSize = 0x10000,
                                            DWORD* endError = nullptr) {
  std::vector<LogEntry> entries;
  std::vector<BYTE> buffer(bufferSize);
  while (true) {
    DWORD read = 0;
    DWORD needed = 0;
    if (!ReadEventLogA(log, flags, 0, buffer.data(), bufferSize, &read, &needed)) {
      if (endError != nullptr) *endError = GetLastError();
      return entries;
    }
    for (DWORD at = 0; at < read;) {
      entries.push_back(parseLogRecord(buffer.data() + at));
      at += entries.back().length;
    }
  }
}

// Every entry of the Application log, oldest first.
inline std::vector<LogEntry> applicationLog() {
  HANDLE log = OpenEventLogA(nullptr, "Application");
  if (log == nullptr) return {};
  std::vector<LogEntry> entries =
      readLogRecords(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ);
  CloseEventLog(log);
  return entries;
}

}  // namespace tessel::test
