// The event logs of the host layer in one SQLite database under the
// machine's state directory (eventlog/eventlog.db): a table per log whose
// primary key is the record number, so that reading the newest N records
// reads N rows, and a row per log in `logs` with its next record number,
// its record count and its size in the platform's record layout.  A record
// is numbered inside the transaction that writes it; when a log would grow
// beyond its maximum size the oldest records are removed in the same
// transaction, as the platform overwrites them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/win_types.h"

namespace tessel::sqlite {
class Database;
}

namespace tessel::host {

struct EventRecord {
  DWORD number = 0;
  DWORD generated = 0;
  DWORD written = 0;
  DWORD eventId = 0;
  WORD type = 0;
  WORD category = 0;
  std::string source;
  std::string computer;
  std::string data;
  std::vector<std::string> strings;
};

// How a log keeps its records: its maximum size in bytes of the platform's
// record layout, and for how many seconds a record must be kept before it
// may be overwritten (0: overwrite as needed; 0xFFFFFFFF: never).
struct RetentionPolicy {
  DWORD maxSize = 0;
  DWORD retention = 0;
};

class EventLogStore {
 public:
  // Opens the database `path`, for writing (creating it) or only for
  // reading.  Raises sqlite::SqliteError when it cannot.
  EventLogStore(const std::filesystem::path& path, bool write);
  ~EventLogStore();

  // Appends `record` to `log` with the next record number (written into
  // `record`), removing the oldest records as `policy` allows to stay
  // within its size.  False (with nothing written) when the log is full and
  // may not overwrite; raises sqlite::SqliteError when the write fails.
  bool append(const std::string& log, EventRecord& record, const RetentionPolicy& policy);

  // The number of records of `log`, and the number of its oldest (0 when
  // it is empty).
  DWORD count(const std::string& log);
  DWORD oldest(const std::string& log);

  // Hands the records of `log` from record number `from` on (upwards when
  // `forwards`, else downwards) to `take` until it answers false or the log
  // ends; reads only the rows it hands over.
  void read(const std::string& log, DWORD from, bool forwards,
            const std::function<bool(const EventRecord&)>& take);

 private:
  void ensureLog(const std::string& log);

  std::unique_ptr<sqlite::Database> db_;
  bool initialised_ = false;
};

// The size of `record` in the platform's layout.
DWORD eventRecordLayoutSize(const EventRecord& record) noexcept;

}  // namespace tessel::host
