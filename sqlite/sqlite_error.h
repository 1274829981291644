// The failure of a SQLite call: the primary result code, and a message that
// names the database file and says what went wrong in words.
#pragma once

#include <stdexcept>
#include <string>

namespace tessel::sqlite {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

  // The primary result code (SQLITE_BUSY, SQLITE_FULL, SQLITE_CORRUPT, ...).
  int code() const noexcept { return code_; }
  // Whether the file is damaged or is no database at all.
  bool damaged() const noexcept;

 private:
  int code_;
};

}  // namespace tessel::sqlite
