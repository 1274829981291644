// Reading and formatting the event log.
#include "cimhost/event_log_view.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "cimhost/command_error.h"
#include "common/ascii.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "platform/host/machine_state.h"
#include "server/registration.h"

namespace tessel::cimhost {

namespace {

// The entry at `at` in the layout ReadEventLogA writes; strings in ANSI.
LogEntryView parseRecord(const BYTE* at, std::vector<std::string>* ansiStrings) {
  // The header is copied out rather than read in place, because `at` is a byte offset into the
  // read buffer and need not be aligned for EVENTLOGRECORD.
  EVENTLOGRECORD header;
  std::memcpy(&header, at, sizeof header);
  LogEntryView entry;
  entry.record = header.RecordNumber;
  entry.timeGenerated = header.TimeGenerated;
  entry.type = header.EventType;
  entry.eventId = header.EventID;
  // The source name is the NUL-terminated ANSI string that follows the fixed header directly.
  entry.source = reinterpret_cast<const char*>(at + sizeof header);
  const char* text = reinterpret_cast<const char*>(at + header.StringOffset);
  // The NumStrings inserts lie back to back from StringOffset, each ended by a NUL; each step
  // moves past the string just copied and its terminator. For the strings "a" and "bc", text
  // advances by 2, then by 3.
  for (WORD i = 0; i < header.NumStrings; ++i) {
    ansiStrings->emplace_back(text);
    text += ansiStrings->back().size() + 1;
  }
  return entry;
}

// The source's message files (EventMessageFile, separated by ";").
std::vector<std::string> messageFiles(const std::string& source) {
  UniqueHkey key;
  // A source with no registry key, or (below) with no EventMessageFile value, gives an empty list,
  // and entryText then falls back to its notice.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, server::eventLogSourceKey(source).c_str(), 0, KEY_READ,
                    key.put()) != ERROR_SUCCESS) {
    return {};
  }
  // The buffer is zero-filled and the size offered is one byte short of it, so what the registry
  // returns is always followed by a NUL even when the stored value has none.
  char buffer[4 * MAX_PATH] = {};
  DWORD size = sizeof buffer - 1;
  if (RegQueryValueExA(key.get(), "EventMessageFile", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::string> files;
  // strnlen stops at the first NUL within the bytes read, which drops the value's own terminator.
  std::string all(buffer, strnlen(buffer, size));
  std::size_t start = 0;
  // Empty pieces are skipped: "a.dll;;b.dll" gives "a.dll" and "b.dll", and "a.dll;" gives "a.dll"
  // alone. The loop runs while start <= size so that the piece after the last ";" is taken; find
  // returns npos there, which min clamps to the size.
  while (start <= all.size()) {
    const std::size_t end = std::min(all.find(';', start), all.size());
    if (end > start) files.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

// Message `eventId` of the message table of `file`, the strings inserted;
// nothing when the file or the message is missing.
bool formatFromFile(const std::string& file, DWORD eventId, const std::vector<std::string>& strings,
                    std::string* text) {
  // Loaded only as a data file, so its message table is read and none of its code runs; the module
  // is freed when `module` goes.
  const UniqueModule module(LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return false;
  // Inserts beyond the entry's strings read as empty text, as a message
  // may name more inserts than the writer supplied.
  std::vector<DWORD_PTR> inserts(99, reinterpret_cast<DWORD_PTR>(""));
  // Strings beyond the 99th are dropped; each insert points into `strings`, which stays alive
  // through the FormatMessageA calls below.
  for (std::size_t i = 0; i < strings.size() && i < inserts.size(); ++i) {
    inserts[i] = reinterpret_cast<DWORD_PTR>(strings[i].c_str());
  }
  // Buffers of 1, 4, 16, 64 and 256 KiB and 1 MiB are tried in turn, moving on only while the call
  // reports the buffer too small; any other failure, such as a message the table lacks, ends the
  // search with false.
  for (DWORD size = 1024; size <= 1024 * 1024; size *= 4) {
    std::string buffer(size, '\0');
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module.get(),
                       eventId, 0, buffer.data(), size, reinterpret_cast<va_list*>(inserts.data()));
    if (length > 0) {
      *text = buffer.substr(0, length);
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  return false;
}

std::string localTime(DWORD seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // A time localtime_r cannot convert is shown as its raw seconds instead.
  if (localtime_r(&t, &local) == nullptr) return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::string entryTypeName(WORD type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return "Error";
    case EVENTLOG_WARNING_TYPE:
      return "Warning";
    case EVENTLOG_INFORMATION_TYPE:
      return "Information";
    case EVENTLOG_AUDIT_SUCCESS:
      return "Audit Success";
    case EVENTLOG_AUDIT_FAILURE:
      return "Audit Failure";
    case EVENTLOG_SUCCESS:
      return "Success";
    default:
      // A value none of the cases name, such as 3, reads "Type 3".
      return "Type " + std::to_string(type);
  }
}

std::string entryText(const std::string& source, DWORD eventId,
                      const std::vector<std::string>& strings) {
  std::string text;
  bool found = false;
  // Message files are tried in their registry order; the first that holds the message wins and the
  // rest are not loaded. The assignment inside the condition keeps `found` for the check after the
  // loop.
  for (const std::string& file : messageFiles(source)) {
    if ((found = formatFromFile(file, eventId, strings, &text))) break;
  }
  if (!found) {
    // Only the identifier's low 16 bits are shown: 0x40000064 reads as 100, as in logListing's ID
    // column.
    text = "The description for Event ID " + std::to_string(eventId & 0xFFFF) + " from source " +
           source + " cannot be found.";
    if (!strings.empty()) text += " The event carries:";
    for (const std::string& s : strings) text += " " + s;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The text is in the ANSI code page, as read by ReadEventLogA, and reaches UTF-8 through UTF-16.
  return wideToUtf8(ansiToWide(text));
}

std::vector<LogEntryView> readApplicationLog(const std::string& source, std::size_t count) {
  std::vector<LogEntryView> entries;
  // A log that cannot be opened yields no entries rather than an error.
  const UniqueEventLog log(OpenEventLogA(nullptr, "Application"));
  if (!log) return entries;
  // A few records' worth when only the newest few are wanted, so that the
  // log is read no further than they.
  const std::size_t size =
      count == 0 || !source.empty() ? 0x10000 : std::min<std::size_t>(0x10000, count * 256);
  // For count 3 with no source, the buffer starts at 768 bytes; with a source, matching entries
  // may lie anywhere, so the full 64 KiB is used.
  std::vector<BYTE> buffer(size);
  const std::string wanted = lowerCaseAscii(source);
  // Each ReadEventLogA call continues from where the last stopped, newest to oldest, filling the
  // buffer with as many whole records as fit.
  while (count == 0 || entries.size() < count) {
    DWORD read = 0;
    DWORD needed = 0;
    if (!ReadEventLogA(log.get(), EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0,
                       buffer.data(), static_cast<DWORD>(buffer.size()), &read, &needed)) {
      const DWORD error = GetLastError();
      // ERROR_HANDLE_EOF means the oldest record has been read: the loop ends with what it has.
      if (error == ERROR_HANDLE_EOF) break;
      if (error != ERROR_INSUFFICIENT_BUFFER) {
        const std::filesystem::path file =
            host::machineStateDirectory() / "eventlog" / "eventlog.db";
        throw CommandError("state directory " + host::machineStateDirectory().string() +
                           ": the event log cannot be read (" +
                           (error == ERROR_EVENTLOG_FILE_CORRUPT
                                ? "it is damaged: restore " + file.string() + " from a backup"
                                : "error " + std::to_string(error)) +
                           ")");
      }
      // When the next record does not fit, `needed` holds its size; the buffer is resized to it
      // and the same read is retried.
      buffer.resize(needed);
      continue;
    }
    for (DWORD at = 0; at < read && (count == 0 || entries.size() < count);) {
      DWORD length = 0;
      // Each record begins with its total length, which steps to the next record whether or not
      // this one passes the source filter.
      std::memcpy(&length, buffer.data() + at, sizeof length);
      std::vector<std::string> ansi;
      LogEntryView entry = parseRecord(buffer.data() + at, &ansi);
      at += length;
      // The filter runs before the message lookup, so entries of other sources load no message
      // files.
      if (!wanted.empty() && lowerCaseAscii(entry.source) != wanted) continue;
      // The message is formatted from the ANSI strings, before they are converted for the entry.
      entry.text = entryText(entry.source, entry.eventId, ansi);
      for (const std::string& s : ansi) entry.strings.push_back(wideToUtf8(ansiToWide(s)));
      entry.source = wideToUtf8(ansiToWide(entry.source));
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

Listing logListing(const std::vector<LogEntryView>& entries) {
  // Six headings; each row also holds a Strings field that has no heading of its own.
  Listing listing{{"Record", "Time", "Type", "Source", "ID", "Text"}, {}, "No entries."};
  for (const LogEntryView& entry : entries) {
    std::vector<Datum> strings;
    for (const std::string& s : entry.strings) strings.push_back(Datum::string(s));
    listing.rows.push_back({{"Record", Datum::number(std::to_string(entry.record))},
                            {"Time", Datum::string(localTime(entry.timeGenerated))},
                            {"Type", Datum::string(entryTypeName(entry.type))},
                            {"Source", Datum::string(entry.source)},
                            {"ID", Datum::number(std::to_string(entry.eventId & 0xFFFF))},
                            {"Text", Datum::string(entry.text)},
                            {"Strings", Datum::list(std::move(strings))}});
  }
  return listing;
}

}  // namespace tessel::cimhost
