// One open SQLite database.  Opening sets the busy timeout, foreign keys,
// and (for a writable file) write-ahead logging; every call's result code is
// checked and a failure raises SqliteError naming the file.
//
//   Database db(path, Database::Mode::kReadWriteCreate);
//   db.execute("CREATE TABLE IF NOT EXISTS t(a INTEGER)");
//   Statement insert(db, "INSERT INTO t(a) VALUES(?1)");
//
// Only this layer talks to SQLite.  A Database is used by one thread at a
// time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "sqlite/sqlite_error.h"

struct sqlite3;

namespace tessel::sqlite {

class Database {
 public:
  enum class Mode { kReadOnly, kReadWrite, kReadWriteCreate };

  // Opens `path`; waits up to `busyTimeout` for another process's lock
  // before a call fails with SQLITE_BUSY.
  Database(const std::filesystem::path& path, Mode mode,
           std::chrono::milliseconds busyTimeout = std::chrono::seconds(30));
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `sql` (one or more statements without parameters).
  void execute(const std::string& sql);
  // The integer answer of a single-value query such as "PRAGMA user_version".
  long long queryInteger(const std::string& sql);

  // The rowid of the last insert on this connection.
  long long lastInsertRowid() const noexcept;
  bool readOnly() const noexcept { return readOnly_; }
  const std::filesystem::path& path() const noexcept { return path_; }

  // Raises SqliteError for `code` unless it is SQLITE_OK, SQLITE_ROW or
  // SQLITE_DONE; `what` says what was being done.
  void check(int code, const char* what) const;
  sqlite3* handle() const noexcept { return db_; }

 private:
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
};

}  // namespace tessel::sqlite
