// The event logs' tables.
#include "platform/host/src/event_log_store.h"

#include <ctime>

#include "platform/host/eventlog.h"
#include "sqlite/database.h"
#include "sqlite/statement.h"
#include "sqlite/transaction.h"

namespace tessel::host {

namespace {

constexpr long long kVersion = 1;

// The table of the log `log` (one of the layer's fixed log names).
std::string tableOf(const std::string& log) {
  // Double quotes make the name an identifier: "Application" becomes "log_Application" in quotes.
  // The name is pasted into the SQL text unescaped.
  return "\"log_" + log + "\"";
}

// The strings of a record as one value: each followed by a NUL byte
// (ReportEventA's strings hold none of their own).
std::string joined(const std::vector<std::string>& strings) {
  std::string text;
  for (const std::string& s : strings) {
    text += s;
    text += '\0';
  }
  return text;
}

// Each NUL ends one string, and text after the last NUL is dropped: "a\0\0b\0" gives {"a", "",
// "b"}, and empty text gives no strings.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> strings;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
    strings.push_back(text.substr(begin, end - begin));
  }
  return strings;
}

DWORD alignedToDword(DWORD size) noexcept {
  // Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
  return (size + 3u) & ~3u;
}

}  // namespace

// Must match what writeLayout writes: the header, then source and computer with their NULs, padded
// to a DWORD. The strings with their NULs and the data follow, padded again, then a trailing DWORD
// repeating the length. The per-log byte counts and readers' buffer checks rest on this number.
DWORD eventRecordLayoutSize(const EventRecord& record) noexcept {
  DWORD size = sizeof(EVENTLOGRECORD);
  size += static_cast<DWORD>(record.source.size() + 1 + record.computer.size() + 1);
  size = alignedToDword(size);
  for (const std::string& text : record.strings) size += static_cast<DWORD>(text.size() + 1);
  size += static_cast<DWORD>(record.data.size());
  return alignedToDword(size) + sizeof(DWORD);
}

EventLogStore::EventLogStore(const std::filesystem::path& path, bool write) {
  db_ = std::make_unique<sqlite::Database>(
      path, write ? sqlite::Database::Mode::kReadWriteCreate : sqlite::Database::Mode::kReadOnly);
  const long long version = db_->queryInteger("PRAGMA user_version");
  if (version > kVersion) {
    throw sqlite::SqliteError(0, path.string() + " was written by a newer version of this program");
  }
  // A reader of a database no writer has set up keeps this false, so count never queries a logs
  // table that does not exist.
  initialised_ = version == kVersion;
  if (version < kVersion && write) {
    sqlite::Transaction transaction(*db_);
    // The version is read again inside the transaction, so the tables are created only if no other
    // connection created them since the first read.
    if (db_->queryInteger("PRAGMA user_version") < kVersion) {
      db_->execute(
          "CREATE TABLE logs(name TEXT PRIMARY KEY, next INTEGER NOT NULL, records INTEGER NOT "
          "NULL,"
          " bytes INTEGER NOT NULL); PRAGMA user_version = " +
          std::to_string(kVersion));
    }
    transaction.commit();
    initialised_ = true;
  }
}

EventLogStore::~EventLogStore() = default;

void EventLogStore::ensureLog(const std::string& log) {
  // A log's table is created on first use. INSERT OR IGNORE starts its row at next 1 only once and
  // leaves existing counters alone.
  db_->execute("CREATE TABLE IF NOT EXISTS " + tableOf(log) +
               "(number INTEGER PRIMARY KEY, generated INTEGER NOT NULL, written INTEGER NOT NULL,"
               " event_id INTEGER NOT NULL, type INTEGER NOT NULL, category INTEGER NOT NULL,"
               " source BLOB NOT NULL, computer BLOB NOT NULL, strings BLOB NOT NULL,"
               " data BLOB NOT NULL, size INTEGER NOT NULL);"
               "INSERT OR IGNORE INTO logs(name, next, records, bytes) VALUES('" +
               log + "', 1, 0, 0)");
}

bool EventLogStore::append(const std::string& log, EventRecord& record,
                           const RetentionPolicy& policy) {
  // Numbering, removals and the insert share this transaction. A return of false or a throw before
  // commit writes none of them, as the header promises.
  sqlite::Transaction transaction(*db_);
  ensureLog(log);
  sqlite::Statement state(*db_, "SELECT next, bytes FROM logs WHERE name = ?1");
  state.bind(1, log);
  state.step();
  const long long next = state.columnInteger(0);
  long long bytes = state.columnInteger(1);
  state.reset();
  const DWORD size = eventRecordLayoutSize(record);
  // The oldest records go, as far as the policy lets them, until the new
  // one fits.
  if (policy.maxSize != 0 && bytes + size > policy.maxSize) {
    // Rows are fetched 64 at a time. reset re-runs the query, so each batch starts from the oldest
    // record still left.
    sqlite::Statement oldest(
        *db_, "SELECT number, written, size FROM " + tableOf(log) + " ORDER BY number LIMIT 64");
    sqlite::Statement remove(*db_, "DELETE FROM " + tableOf(log) + " WHERE number = ?1");
    const auto now = static_cast<long long>(std::time(nullptr));
    long long removedRecords = 0;
    long long removedBytes = 0;
    while (bytes - removedBytes + size > policy.maxSize) {
      bool any = false;
      while (bytes - removedBytes + size > policy.maxSize && oldest.step()) {
        any = true;
        const long long written = oldest.columnInteger(1);
        // 0xFFFFFFFF never overwrites. With retention 3600, a record written 600 seconds ago
        // blocks the append, and the deletions made so far are not committed.
        if (policy.retention == 0xFFFFFFFFu ||
            (policy.retention != 0 && now - written < static_cast<long long>(policy.retention))) {
          return false;  // the log is full and its records must be kept
        }
        remove.bind(1, oldest.columnInteger(0));
        removedBytes += oldest.columnInteger(2);
        ++removedRecords;
        remove.run();
      }
      oldest.reset();
      // The table is empty, so the record is stored even though it alone exceeds maxSize.
      if (!any) break;  // nothing left to remove: the record is larger than the log
    }
    sqlite::Statement account(
        *db_, "UPDATE logs SET records = records - ?2, bytes = bytes - ?3 WHERE name = ?1");
    account.bind(1, log);
    account.bind(2, removedRecords);
    account.bind(3, removedBytes);
    account.run();
    bytes -= removedBytes;
  }
  // Written back so that the caller learns the number it got.
  record.number = static_cast<DWORD>(next);
  sqlite::Statement insert(*db_,
                           "INSERT INTO " + tableOf(log) +
                               "(number, generated, written, event_id, type, category, source,"
                               " computer, strings, data, size)"
                               " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  insert.bind(1, next);
  insert.bind(2, static_cast<long long>(record.generated));
  insert.bind(3, static_cast<long long>(record.written));
  insert.bind(4, static_cast<long long>(record.eventId));
  insert.bind(5, static_cast<long long>(record.type));
  insert.bind(6, static_cast<long long>(record.category));
  insert.bindBlob(7, record.source);
  insert.bindBlob(8, record.computer);
  insert.bindBlob(9, joined(record.strings));
  insert.bindBlob(10, record.data);
  // Each row keeps its own size, so removal can subtract it without rebuilding the record.
  insert.bind(11, static_cast<long long>(size));
  insert.run();
  sqlite::Statement account(
      *db_,
      "UPDATE logs SET next = next + 1, records = records + 1, bytes = bytes + ?2"
      " WHERE name = ?1");
  account.bind(1, log);
  account.bind(2, static_cast<long long>(size));
  account.run();
  transaction.commit();
  return true;
}

DWORD EventLogStore::count(const std::string& log) {
  if (!initialised_) return 0;  // a database no writer has set up yet
  sqlite::Statement select(*db_, "SELECT records FROM logs WHERE name = ?1");
  select.bind(1, log);
  return select.step() ? static_cast<DWORD>(select.columnInteger(0)) : 0;
}

DWORD EventLogStore::oldest(const std::string& log) {
  // An empty or unset log answers 0 without asking MIN of a table that may not exist.
  if (count(log) == 0) return 0;
  return static_cast<DWORD>(db_->queryInteger("SELECT MIN(number) FROM " + tableOf(log)));
}

void EventLogStore::read(const std::string& log, DWORD from, bool forwards,
                         const std::function<bool(const EventRecord&)>& take) {
  if (count(log) == 0) return;
  sqlite::Statement select(
      *db_,
      "SELECT number, generated, written, event_id, type, category, source, computer,"
      " strings, data FROM " +
          tableOf(log) +
          (forwards ? " WHERE number >= ?1 ORDER BY number ASC"
                    : " WHERE number <= ?1 ORDER BY number DESC"));
  select.bind(1, static_cast<long long>(from));
  while (select.step()) {
    EventRecord record;
    record.number = static_cast<DWORD>(select.columnInteger(0));
    record.generated = static_cast<DWORD>(select.columnInteger(1));
    record.written = static_cast<DWORD>(select.columnInteger(2));
    record.eventId = static_cast<DWORD>(select.columnInteger(3));
    record.type = static_cast<WORD>(select.columnInteger(4));
    record.category = static_cast<WORD>(select.columnInteger(5));
    record.source = select.columnText(6);
    record.computer = select.columnText(7);
    record.strings = split(select.columnText(8));
    record.data = select.columnText(9);
    // take returning false stops the read, so rows beyond it are never fetched.
    if (!take(record)) break;
  }
}

}  // namespace tessel::host
