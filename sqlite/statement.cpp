// Prepared statements over sqlite3_stmt.
#include "sqlite/statement.h"

#include <sqlite3.h>

namespace tessel::sqlite {

// Prepares `sql` on the database's connection; a failing prepare raises SqliteError naming the
// file, so the object is never constructed.
Statement::Statement(Database& database, const std::string& sql) : database_(database) {
  database_.check(sqlite3_prepare_v2(database_.handle(), sql.c_str(), static_cast<int>(sql.size()),
                                     &statement_, nullptr),
                  "preparing a statement");
}

// sqlite3_finalize accepts a null handle, such as the one left when the SQL held no statement.
Statement::~Statement() {
  sqlite3_finalize(statement_);
}

void Statement::bind(int index, long long value) {
  database_.check(sqlite3_bind_int64(statement_, index, value), "binding a value");
}

void Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
  database_.check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8),
                  "binding a value");
}

void Statement::bindBlob(int index, std::string_view bytes) {
  database_.check(
      sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
      "binding a value");
}

void Statement::bindNull(int index) {
  database_.check(sqlite3_bind_null(statement_, index), "binding a value");
}

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // The statement's own result code (sqlite3_step gives the generic error
  // for some failures) is what reset answers.
  const int detailed = sqlite3_reset(statement_);
  // Raises SqliteError for the failure; by then the statement has been reset, so it can be stepped
  // again.
  database_.check(detailed != SQLITE_OK ? detailed : code, "running a statement");
  return false;
}

void Statement::run() {
  // Steps until SQLITE_DONE and discards any rows; a failure raises SqliteError before the reset.
  while (step()) {
  }
  reset();
}

void Statement::reset() noexcept {
  sqlite3_reset(statement_);
}

long long Statement::columnInteger(int index) const {
  return sqlite3_column_int64(statement_, index);
}

std::string Statement::columnText(int index) const {
  // Read as a blob, so text with embedded NULs comes back whole. The byte count is taken after the
  // blob call, and a NULL column, which gives a null pointer, returns an empty string.
  const void* bytes = sqlite3_column_blob(statement_, index);
  const int size = sqlite3_column_bytes(statement_, index);
  if (bytes == nullptr) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

bool Statement::columnIsNull(int index) const {
  return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

}  // namespace tessel::sqlite
