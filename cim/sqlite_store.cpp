// The repository store in SQLite.
#include "cim/sqlite_store.h"

#include "common/ascii.h"
#include "common/text_conversion.h"
#include "sqlite/database.h"
#include "sqlite/statement.h"
#include "sqlite/transaction.h"

namespace tessel::cim {

namespace {

std::string utf8(WideView text) {
  return wideToUtf8(WideString(text));
}

// The message of a failed SQLite call, with what to do about a damaged file.
std::string describe(const sqlite::SqliteError& error, const std::filesystem::path& path) {
  std::string message = error.what();
  if (error.damaged()) {
    message += "; the file is damaged: restore " + path.string() +
               " (with its -wal file) from a backup, or move it aside to start empty";
  }
  return message;
}

// Runs the statement `sql` once, with `texts` bound to ?1, ?2, ... in order.
template <typename... Texts>
void runOnce(sqlite::Database& db, const char* sql, const Texts&... texts) {
  // The fold binds each text in turn, and ++index gives 1 for the first, so the texts match ?1,
  // ?2, ... from left to right.
  sqlite::Statement statement(db, sql);
  int index = 0;
  (statement.bind(++index, std::string_view(texts)), ...);
  statement.run();
}

std::vector<StoredEntry> entries(sqlite::Database& db, const char* sql) {
  std::vector<StoredEntry> result;
  sqlite::Statement select(db, sql);
  while (select.step()) {
    // Column 0 is the namespace, converted from UTF-8; column 1 is the MOF text or, for deletions,
    // the path.
    result.push_back({utf8ToWide(select.columnText(0)), select.columnText(1)});
  }
  return result;
}

}  // namespace

template <typename Work>
auto SqliteStore::guarded(Work&& work) {
  std::lock_guard lock(mutex_);
  // Only sqlite::SqliteError is converted; fail records it as lastError and raises StoreError
  // without returning, so the deduced return type comes from work alone.
  try {
    return work();
  } catch (const sqlite::SqliteError& error) {
    fail(describe(error, path_));
  }
}

class SqliteStore::SqliteUnit : public Unit {
 public:
  explicit SqliteUnit(SqliteStore& store) : store_(store) {
    // The transaction is begun through guarded, so opening it holds the store's mutex and a
    // failure raises StoreError from the constructor.
    store_.guarded([&] { transaction_ = std::make_unique<sqlite::Transaction>(*store_.db_); });
  }
  ~SqliteUnit() override {
    // Not through guarded, so a failure here cannot become a StoreError thrown from a destructor;
    // the mutex still orders the reset with the store's other calls.
    std::lock_guard lock(store_.mutex_);
    transaction_.reset();
  }
  void commit() override {
    store_.guarded([&] { transaction_->commit(); });
  }

 private:
  SqliteStore& store_;
  std::unique_ptr<sqlite::Transaction> transaction_;
};

SqliteStore::SqliteStore(const std::filesystem::path& path, bool readOnly,
                         std::chrono::milliseconds busyTimeout)
    : path_(path) {
  guarded([&] {
    db_ = std::make_unique<sqlite::Database>(
        path,
        readOnly ? sqlite::Database::Mode::kReadOnly : sqlite::Database::Mode::kReadWriteCreate,
        busyTimeout);
  });
  // user_version is 0 for a database whose tables were never created.
  const long long version = guarded([&] { return db_->queryInteger("PRAGMA user_version"); });
  // A file at version 2 is refused by this program at version 1, even when opened read-only.
  if (version > kVersion) {
    fail(path.string() +
         " was written by a newer version of this program (its tables are version " +
         std::to_string(version) + ", this program knows up to " + std::to_string(kVersion) +
         "): use that version, or restore a backup made by this one");
  }
  // A read-only store of an older or empty database creates nothing; contents then returns empty
  // text for version 0.
  if (version < kVersion && !readOnly) guarded([&] { createTables(); });
}

SqliteStore::~SqliteStore() = default;

void SqliteStore::createTables() {
  // The write transaction makes the check and the creation one step, so two processes opening a
  // new file create the tables once.
  sqlite::Transaction transaction(*db_);
  // Another process may have created them while this one waited for the lock.
  if (db_->queryInteger("PRAGMA user_version") >= kVersion) return;
  // The folded columns hold the ASCII-lower-cased namespace and key or class name, so the unique
  // constraints match regardless of case; namespace keeps the spelling of the latest write.
  db_->execute(
      "CREATE TABLE classes(seq INTEGER PRIMARY KEY, namespace TEXT NOT NULL,"
      " folded_namespace TEXT NOT NULL, name TEXT NOT NULL, mof TEXT NOT NULL,"
      " UNIQUE(folded_namespace, name));"
      "CREATE TABLE instances(seq INTEGER PRIMARY KEY, namespace TEXT NOT NULL,"
      " folded_namespace TEXT NOT NULL, key TEXT NOT NULL, mof TEXT NOT NULL,"
      " UNIQUE(folded_namespace, key));"
      "CREATE TABLE deletions(seq INTEGER PRIMARY KEY, namespace TEXT NOT NULL,"
      " folded_namespace TEXT NOT NULL, key TEXT NOT NULL, path TEXT NOT NULL,"
      " UNIQUE(folded_namespace, key));"
      "PRAGMA user_version = " +
      std::to_string(kVersion));
  transaction.commit();
}

std::string SqliteStore::name() const {
  return path_.string();
}

std::string SqliteStore::contents() {
  return guarded([&] {
    if (db_->queryInteger("PRAGMA user_version") == 0) return std::string();  // never written
    // One read transaction makes the three queries see the same state, even while other processes
    // write.
    sqlite::Transaction snapshot(*db_, sqlite::Transaction::Kind::kRead);
    // Ordering by seq keeps the order of first writes, because the upserts below keep a row's seq
    // when they replace it.
    std::string text =
        contentsText(entries(*db_, "SELECT namespace, mof FROM classes ORDER BY seq"),
                     entries(*db_, "SELECT namespace, path FROM deletions ORDER BY seq"),
                     entries(*db_, "SELECT namespace, mof FROM instances ORDER BY seq"));
    snapshot.commit();
    return text;
  });
}

void SqliteStore::putClass(WideView namespacePath, WideView className, std::string_view mof) {
  guarded([&] {
    // Only the folded class name is stored; an existing row keeps its seq, so a redefined class
    // keeps its place.
    runOnce(*db_,
            "INSERT INTO classes(namespace, folded_namespace, name, mof)"
            " VALUES(?1, ?2, ?3, ?4) ON CONFLICT(folded_namespace, name)"
            " DO UPDATE SET namespace = excluded.namespace, mof = excluded.mof",
            utf8(namespacePath), utf8(lowerCaseAscii(namespacePath)),
            utf8(lowerCaseAscii(className)), mof);
  });
}

void SqliteStore::putInstance(WideView namespacePath, WideView key, std::string_view mof) {
  guarded([&] {
    // The deletion is forgotten and the instance written in one transaction, so a failure leaves
    // neither change.
    sqlite::Transaction transaction(*db_);
    const std::string folded = utf8(lowerCaseAscii(namespacePath));
    const std::string foldedKey = utf8(lowerCaseAscii(key));
    runOnce(*db_, "DELETE FROM deletions WHERE folded_namespace = ?1 AND key = ?2", folded,
            foldedKey);
    runOnce(*db_,
            "INSERT INTO instances(namespace, folded_namespace, key, mof)"
            " VALUES(?1, ?2, ?3, ?4) ON CONFLICT(folded_namespace, key)"
            " DO UPDATE SET namespace = excluded.namespace, mof = excluded.mof",
            utf8(namespacePath), folded, foldedKey, mof);
    transaction.commit();
  });
}

void SqliteStore::deleteInstance(WideView namespacePath, WideView key, WideView relativePath) {
  guarded([&] {
    sqlite::Transaction transaction(*db_);
    const std::string folded = utf8(lowerCaseAscii(namespacePath));
    // Mirror of putInstance: the instance row goes and the deletion is recorded together; a
    // repeated delete updates only the path and keeps the first seq.
    const std::string foldedKey = utf8(lowerCaseAscii(key));
    runOnce(*db_, "DELETE FROM instances WHERE folded_namespace = ?1 AND key = ?2", folded,
            foldedKey);
    runOnce(*db_,
            "INSERT INTO deletions(namespace, folded_namespace, key, path)"
            " VALUES(?1, ?2, ?3, ?4) ON CONFLICT(folded_namespace, key)"
            " DO UPDATE SET path = excluded.path",
            utf8(namespacePath), folded, foldedKey, utf8(relativePath));
    transaction.commit();
  });
}

std::unique_ptr<RepositoryStore::Unit> SqliteStore::beginUnit() {
  return std::make_unique<SqliteUnit>(*this);
}

std::vector<std::string> SqliteStore::integrityProblems() {
  return guarded([&] {
    std::vector<std::string> problems;
    sqlite::Statement check(*db_, "PRAGMA integrity_check");
    while (check.step()) {
      const std::string line = check.columnText(0);
      // SQLite reports a single row "ok" for a sound file; it is filtered out so the result is
      // empty.
      if (line != "ok") problems.push_back(line);
    }
    return problems;
  });
}

}  // namespace tessel::cim
