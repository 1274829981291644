// A prepared statement of one Database: typed binds (parameters numbered
// from 1), step, typed columns (numbered from 0), reset for the next run.
//
//   Statement find(db, "SELECT text FROM instances WHERE key = ?1");
//   find.bind(1, key);
//   if (find.step()) use(find.columnText(0));
#pragma once

#include <string>
#include <string_view>

#include "sqlite/database.h"

struct sqlite3_stmt;

namespace tessel::sqlite {

class Statement {
 public:
  Statement(Database& database, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, long long value);
  void bind(int index, std::string_view text);
  void bindNull(int index);
  // Binds `bytes` as a blob: any bytes, NULs included.
  void bindBlob(int index, std::string_view bytes);

  // Runs the statement to its next row: true with a row to read, false when
  // it is done.  Raises SqliteError on failure.
  bool step();
  // Runs a statement that returns no rows, then resets it.
  void run();
  // Makes the statement ready to run again, keeping its bindings.
  void reset() noexcept;

  long long columnInteger(int index) const;
  // The column's bytes, text or blob, NULs included.
  std::string columnText(int index) const;
  bool columnIsNull(int index) const;

 private:
  Database& database_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace tessel::sqlite
