// Opening, closing and error reporting of a SQLite database.
#include "sqlite/database.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "sqlite/statement.h"

namespace tessel::sqlite {

bool SqliteError::damaged() const noexcept {
  return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

namespace {

// The message of `code` on `db`, with the extended message SQLite kept when
// it belongs to this code.
std::string describe(sqlite3* db, int code) {
  std::string text = sqlite3_errstr(code);
  if (db != nullptr && (sqlite3_errcode(db) & 0xFF) == (code & 0xFF)) {
    const char* detail = sqlite3_errmsg(db);
    if (detail != nullptr && text != detail) text += " (" + std::string(detail) + ")";
    // The operating system's reason for an I/O failure: a full disk, a
    // file-size limit, a read-only file system.
    const int error = sqlite3_system_errno(db);
    if (error != 0 && ((code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_CANTOPEN ||
                       (code & 0xFF) == SQLITE_FULL || (code & 0xFF) == SQLITE_READONLY)) {
      text += ": " + std::string(std::strerror(error));
    }
  }
  return text;
}

}  // namespace

Database::Database(const std::filesystem::path& path, Mode mode,
                   std::chrono::milliseconds busyTimeout)
    : path_(path), readOnly_(mode == Mode::kReadOnly) {
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Mode::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::kReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  const int opened = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (opened != SQLITE_OK) {
    const std::string message = "cannot open " + path.string() + ": " + describe(db_, opened);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(opened, message);
  }
  sqlite3_extended_result_codes(db_, 0);
  try {
    check(sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout.count())),
          "setting the busy timeout");
    // Reading the schema finds a file that is no database (SQLITE_NOTADB)
    // here rather than at the first real statement.
    queryInteger("PRAGMA schema_version");
    if (!readOnly_) {
      // Write-ahead logging is kept in the file, so only the first opening
      // switches to it.  The switch needs the database to itself, and SQLite
      // does not wait for that (when a new database is opened by several
      // processes at once), so it is tried again within the busy timeout.
      const auto deadline = std::chrono::steady_clock::now() + busyTimeout;
      while (true) {
        try {
          execute("PRAGMA journal_mode=WAL");
          break;
        } catch (const SqliteError& error) {
          if (error.code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      execute("PRAGMA synchronous=NORMAL");
      // A log emptied by a checkpoint is cut to nothing.
      execute("PRAGMA journal_size_limit=0");
      // The log and its index stay when the last writer closes, so that a
      // user who may only read the directory can still open the database.
      int persist = 1;
      check(sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist),
            "keeping the write-ahead log");
    }
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  // Every statement is finalised by its owner before the database goes, so
  // closing cannot be refused.
  sqlite3_close(db_);
}

void Database::check(int code, const char* what) const {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  throw SqliteError(code & 0xFF, path_.string() + ": " + what + ": " + describe(db_, code));
}

void Database::execute(const std::string& sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  const std::string detail = message != nullptr ? message : "";
  sqlite3_free(message);
  if (code != SQLITE_OK) {
    std::string statement = sql.substr(0, sql.find_first_of(" ;"));
    throw SqliteError(
        code & 0xFF,
        path_.string() + ": " + statement + ": " + sqlite3_errstr(code) +
            (detail.empty() || detail == sqlite3_errstr(code) ? "" : " (" + detail + ")"));
  }
}

long long Database::queryInteger(const std::string& sql) {
  Statement statement(*this, sql);
  if (!statement.step()) return 0;
  return statement.columnInteger(0);
}

long long Database::lastInsertRowid() const noexcept {
  return sqlite3_last_insert_rowid(db_);
}

}  // namespace tessel::sqlite
