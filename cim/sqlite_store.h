// The repository store in one SQLite database (host build): the tables
// `classes`, `instances` and `deletions`, one row per object with its MOF
// text, in write-ahead-log mode with a busy timeout, so that several
// processes share it and each change is one transaction.  The database's
// `user_version` is the version of its tables; a database of a newer
// version is refused.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "cim/repository_store.h"

namespace tessel::sqlite {
class Database;
}

namespace tessel::cim {

class SqliteStore : public RepositoryStore {
 public:
  // The version of the tables this program writes.
  static constexpr long long kVersion = 1;

  // Opens (creating it when `readOnly` is false) the database `path`.
  // Raises StoreError when it cannot be opened, is damaged, or is of a
  // newer version.
  SqliteStore(const std::filesystem::path& path, bool readOnly,
              std::chrono::milliseconds busyTimeout = std::chrono::seconds(60));
  ~SqliteStore() override;

  std::string name() const override;
  std::string contents() override;
  void putClass(WideView namespacePath, WideView className, std::string_view mof) override;
  void putInstance(WideView namespacePath, WideView key, std::string_view mof) override;
  void deleteInstance(WideView namespacePath, WideView key, WideView relativePath) override;
  // The outermost unit takes the database's write lock at once (and waits
  // for it up to the busy timeout); units within it are savepoints.
  std::unique_ptr<Unit> beginUnit() override;

  // The problems SQLite's integrity check finds; empty for a sound file.
  std::vector<std::string> integrityProblems();

 private:
  class SqliteUnit;
  // Runs `work` under the store's mutex, turning a SQLite failure into a
  // StoreError.
  template <typename Work>
  auto guarded(Work&& work);
  void createTables();

  std::filesystem::path path_;
  std::mutex mutex_;
  std::unique_ptr<sqlite::Database> db_;
};

}  // namespace tessel::cim
