// A transaction that rolls back unless committed.  An outermost one takes
// the write lock at its start (BEGIN IMMEDIATE), so that what it reads is
// what it changes; one begun inside another is a savepoint of it.
//
//   Transaction transaction(db);
//   ... read and change ...
//   transaction.commit();   // raises SqliteError if it could not commit
#pragma once

#include "sqlite/database.h"

namespace tessel::sqlite {

class Transaction {
 public:
  enum class Kind { kWrite, kRead };

  explicit Transaction(Database& database, Kind kind = Kind::kWrite);
  // Rolls back what was not committed.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& database_;
  bool nested_ = false;
  bool open_ = false;
};

}  // namespace tessel::sqlite
