// The event log of the host layer: the records live in one SQLite database
// under the machine's state directory (event_log_store.h), read back here in
// the platform's record layout.  Each handle keeps its own connection, so
// threads and processes may write at once; record numbers are assigned in
// the transaction that writes the record.  A log's maximum size and
// retention come from its key in the registry, as on the platform
// (HKLM\SYSTEM\CurrentControlSet\Services\EventLog\<log>: MaxSize in
// bytes, Retention in seconds).
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/eventlog.h"
#include "platform/host/machine_state.h"
#include "platform/host/registry.h"
#include "platform/host/src/ascii.h"
#include "platform/host/src/event_log_store.h"
#include "platform/host/src/kernel_object.h"
#include "platform/host/src/state_modes.h"
#include "sqlite/sqlite_error.h"

namespace tessel::host {

namespace {

constexpr DWORD kMaximumReadSize = 0x7FFFF;
// The Reserved field of every record: "LfLe".
constexpr DWORD kRecordSignature = 0x654c664c;

using Record = EventRecord;

// The default maximum size of a log, the platform's for its Application
// log: 20 MB.
constexpr DWORD kDefaultMaxSize = 0x01400000;

std::filesystem::path logDirectory() {
  return machineStateDirectory() / "eventlog";
}

// The log `name` stands for: one of the three standard logs, any other
// name being the Application log.
std::string logOf(std::string_view name) {
  std::string log = "Application";
  for (std::string_view known : {"System", "Security"}) {
    if (equalsIgnoreCaseAscii(name, known)) log = known;
  }
  return log;
}

std::filesystem::path databaseFile() {
  return logDirectory() / "eventlog.db";
}

// The DWORD value `name` under the log's key, or `fallback`.
DWORD logSetting(const std::string& log, const char* name, DWORD fallback) {
  HKEY key = nullptr;
  const std::string path = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + log;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return fallback;
  }
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : fallback;
}

RetentionPolicy policyOf(const std::string& log) {
  RetentionPolicy policy;
  policy.maxSize = logSetting(log, "MaxSize", kDefaultMaxSize);
  policy.retention = logSetting(log, "Retention", 0);
  return policy;
}

// The platform's error for a store that failed with `error`.
DWORD errorOf(const sqlite::SqliteError& error) {
  if (error.damaged()) return ERROR_EVENTLOG_FILE_CORRUPT;
  return ERROR_WRITE_FAULT;
}

// The computer's NetBIOS name, as the platform records it.
std::string computerName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name;
  for (const char* p = host; *p != '\0' && *p != '.' && name.size() < 15; ++p) {
    name += toUpperAscii(*p);
  }
  return name;
}

DWORD alignedToDword(DWORD size) noexcept {
  return (size + 3u) & ~3u;
}

DWORD layoutSize(const Record& record) noexcept {
  return eventRecordLayoutSize(record);
}

// Writes `record` in the platform's layout at `out`, which holds
// layoutSize(record) bytes.
void writeLayout(const Record& record, BYTE* out) {
  const DWORD length = layoutSize(record);
  std::memset(out, 0, length);
  EVENTLOGRECORD header{};
  header.Length = length;
  header.Reserved = kRecordSignature;
  header.RecordNumber = record.number;
  header.TimeGenerated = record.generated;
  header.TimeWritten = record.written;
  header.EventID = record.eventId;
  header.EventType = record.type;
  header.NumStrings = static_cast<WORD>(record.strings.size());
  header.EventCategory = record.category;
  DWORD at = sizeof header;
  const auto put = [&](const std::string& text) {
    std::memcpy(out + at, text.data(), text.size());
    at += static_cast<DWORD>(text.size() + 1);
  };
  put(record.source);
  put(record.computer);
  at = alignedToDword(at);
  header.UserSidOffset = at;
  header.UserSidLength = 0;
  header.StringOffset = at;
  for (const std::string& text : record.strings) put(text);
  header.DataOffset = at;
  header.DataLength = static_cast<DWORD>(record.data.size());
  std::memcpy(out + at, record.data.data(), record.data.size());
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + length - sizeof(DWORD), &length, sizeof length);
}

// What a source and a reader share: the log they stand for and a
// connection to the database, opened at first use.
class LogConnection {
 public:
  explicit LogConnection(std::string log) : log_(std::move(log)), file_(databaseFile()) {}

  const std::string& log() const noexcept { return log_; }

  // The store, opened for writing or (when the database is missing and
  // `write` is false) none.  Raises sqlite::SqliteError.
  EventLogStore* store(bool write) {
    if (store_ && (storeWrites_ || !write)) return store_.get();
    std::error_code ignored;
    if (write) {
      makeStateDirectories(file_.parent_path());
    } else if (!std::filesystem::exists(file_, ignored)) {
      return nullptr;
    }
    try {
      store_ = std::make_unique<EventLogStore>(file_, true);
      storeWrites_ = true;
      setDatabaseFileModes(file_);
    } catch (const sqlite::SqliteError&) {
      if (write) throw;
      // A user who may only read the state reads it.
      store_ = std::make_unique<EventLogStore>(file_, false);
      storeWrites_ = false;
    }
    return store_.get();
  }

  std::mutex lock;

 private:
  const std::string log_;
  const std::filesystem::path file_;
  std::unique_ptr<EventLogStore> store_;
  bool storeWrites_ = false;
};

class EventSource final : public KernelObject {
 public:
  EventSource(std::string name, std::string log)
      : KernelObject(ObjectKind::EventSource), name_(std::move(name)), connection(std::move(log)) {}

  const std::string& name() const noexcept { return name_; }

 private:
  const std::string name_;

 public:
  LogConnection connection;
};

// A read handle: its connection and the read position.
class LogReader final : public KernelObject {
 public:
  explicit LogReader(std::string log)
      : KernelObject(ObjectKind::EventLogReader), connection(std::move(log)) {}

  LogConnection connection;
  // Whether a read has succeeded yet, and the number of the record that
  // the next sequential read starts with; `atEnd` once a read ran off the
  // beginning (going backwards) of the log.
  bool started = false;
  DWORD next = 0;
  bool atEnd = false;
};

bool isLocalServer(LPCSTR server) noexcept {
  return server == nullptr || *server == '\0';
}

}  // namespace

}  // namespace tessel::host

using namespace tessel::host;

namespace {

// A handle to the object that `make` builds for the source or log
// `name` of the server `server`, with the checks and status codes that
// RegisterEventSourceA and OpenEventLogA share.
template <typename Make>
HANDLE openLogObject(LPCSTR server, LPCSTR name, Make make) {
  if (!isLocalServer(server)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return openHandle(make());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace

extern "C" HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  return openLogObject(lpUNCServerName, lpSourceName, [&] {
    return std::make_shared<EventSource>(lpSourceName, std::string("Application"));
  });
}

extern "C" BOOL DeregisterEventSource(HANDLE hEventLog) {
  return closeHandleOfKind(hEventLog, ObjectKind::EventSource);
}

extern "C" BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                             PSID /*lpUserSid*/, WORD wNumStrings, DWORD dwDataSize,
                             LPCSTR* lpStrings, LPVOID lpRawData) {
  const auto source = objectOf<EventSource>(hEventLog, ObjectKind::EventSource);
  if (!source) return FALSE;
  if ((wNumStrings > 0 && lpStrings == nullptr) || (dwDataSize > 0 && lpRawData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    Record record;
    record.generated = record.written = static_cast<DWORD>(std::time(nullptr));
    record.eventId = dwEventID;
    record.type = wType;
    record.category = wCategory;
    record.source = source->name();
    record.computer = computerName();
    for (WORD i = 0; i < wNumStrings; ++i) {
      record.strings.emplace_back(lpStrings[i] != nullptr ? lpStrings[i] : "");
    }
    record.data.assign(static_cast<const char*>(lpRawData), dwDataSize);
    std::lock_guard guard(source->connection.lock);
    try {
      const std::string& log = source->connection.log();
      if (!source->connection.store(true)->append(log, record, policyOf(log))) {
        SetLastError(ERROR_LOG_FILE_FULL);
        return FALSE;
      }
    } catch (const tessel::sqlite::SqliteError& error) {
      SetLastError(errorOf(error));
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" HANDLE OpenEventLogA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  return openLogObject(lpUNCServerName, lpSourceName,
                       [&] { return std::make_shared<LogReader>(logOf(lpSourceName)); });
}

extern "C" BOOL CloseEventLog(HANDLE hEventLog) {
  return closeHandleOfKind(hEventLog, ObjectKind::EventLogReader);
}

extern "C" BOOL ReadEventLogA(HANDLE hEventLog, DWORD dwReadFlags, DWORD dwRecordOffset,
                              LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD* pnBytesRead,
                              DWORD* pnMinNumberOfBytesNeeded) {
  const auto reader = objectOf<LogReader>(hEventLog, ObjectKind::EventLogReader);
  if (!reader) return FALSE;
  const bool sequential = (dwReadFlags & EVENTLOG_SEQUENTIAL_READ) != 0;
  const bool seek = (dwReadFlags & EVENTLOG_SEEK_READ) != 0;
  const bool forwards = (dwReadFlags & EVENTLOG_FORWARDS_READ) != 0;
  const bool backwards = (dwReadFlags & EVENTLOG_BACKWARDS_READ) != 0;
  if (sequential == seek || forwards == backwards || pnBytesRead == nullptr ||
      pnMinNumberOfBytesNeeded == nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0) ||
      nNumberOfBytesToRead > kMaximumReadSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    std::lock_guard guard(reader->connection.lock);
    *pnBytesRead = 0;
    *pnMinNumberOfBytesNeeded = 0;
    EventLogStore* store = reader->connection.store(false);
    const std::string& log = reader->connection.log();
    DWORD from = 0;
    if (seek) {
      from = dwRecordOffset;
    } else if (!reader->started) {
      from = forwards ? 0 : 0xFFFFFFFFu;
    } else if (reader->atEnd) {
      from = 0;
    } else {
      from = reader->next;
    }
    auto* out = static_cast<BYTE*>(lpBuffer);
    DWORD used = 0;
    DWORD needed = 0;
    bool found = false;
    bool more = false;  // a record is left after those that fitted
    DWORD last = 0;
    if (store != nullptr && !(reader->started && reader->atEnd && !seek)) {
      store->read(log, from, forwards, [&](const Record& record) {
        if (seek && !found && record.number != dwRecordOffset) return false;
        found = true;
        const DWORD size = layoutSize(record);
        if (size > nNumberOfBytesToRead - used) {
          if (used == 0) needed = size;
          more = true;
          last = record.number;
          return false;
        }
        writeLayout(record, out + used);
        used += size;
        last = record.number;
        return true;
      });
    }
    if (seek && !found) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (used == 0 && needed == 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    if (used == 0) {
      *pnMinNumberOfBytesNeeded = needed;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // A read that ran off either end stays there: the next sequential read
    // reports the end of the log, or, going forwards, the records written
    // since.
    reader->started = true;
    if (more) {
      reader->next = last;
      reader->atEnd = false;
    } else if (forwards) {
      reader->next = last + 1;
      reader->atEnd = false;
    } else {
      reader->atEnd = true;
    }
    *pnBytesRead = used;
    return TRUE;
  } catch (const tessel::sqlite::SqliteError& error) {
    SetLastError(errorOf(error));
    return FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

namespace {

// Answers one count about the log behind a reader handle, read fresh from
// the database.
template <class Count>
BOOL answerFromLog(HANDLE log, PDWORD out, Count count) {
  const auto reader = objectOf<LogReader>(log, ObjectKind::EventLogReader);
  if (!reader) return FALSE;
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    std::lock_guard guard(reader->connection.lock);
    EventLogStore* store = reader->connection.store(false);
    *out = store == nullptr ? 0 : count(*store, reader->connection.log());
    return TRUE;
  } catch (const tessel::sqlite::SqliteError& error) {
    SetLastError(errorOf(error));
    return FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace

extern "C" BOOL GetNumberOfEventLogRecords(HANDLE hEventLog, PDWORD NumberOfRecords) {
  return answerFromLog(
      hEventLog, NumberOfRecords,
      [](EventLogStore& store, const std::string& log) { return store.count(log); });
}

extern "C" BOOL GetOldestEventLogRecord(HANDLE hEventLog, PDWORD OldestRecord) {
  return answerFromLog(hEventLog, OldestRecord, [](EventLogStore& store, const std::string& log) {
    return store.oldest(log);
  });
}
