// Transactions and savepoints.
#include "sqlite/transaction.h"

#include <sqlite3.h>

namespace tessel::sqlite {

Transaction::Transaction(Database& database, Kind kind) : database_(database) {
  nested_ = sqlite3_get_autocommit(database_.handle()) == 0;
  if (nested_) {
    database_.execute("SAVEPOINT nested");
  } else {
    database_.execute(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  // A rollback that fails leaves SQLite rolling back by itself when the
  // connection closes; nothing of the transaction is kept either way.
  if (nested_) {
    sqlite3_exec(database_.handle(), "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr,
                 nullptr);
  } else if (sqlite3_get_autocommit(database_.handle()) == 0) {
    sqlite3_exec(database_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  database_.execute(nested_ ? "RELEASE nested" : "COMMIT");
  open_ = false;
}

}  // namespace tessel::sqlite
