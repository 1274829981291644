// What every store shares: its last error.
#include "cim/repository_store.h"

#include "cim/internal/mof_writer.h"
#include "common/ascii.h"
#include "common/text_conversion.h"

namespace tessel::cim {

std::string RepositoryStore::lastError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

void RepositoryStore::fail(const std::string& message) {
  {
    std::lock_guard lock(errorMutex_);
    lastError_ = message;
  }
  // The error lock is released before throwing, so a caller that catches the error can read
  // lastError at once.
  throw StoreError(message);
}

std::string contentsText(const std::vector<StoredEntry>& classes,
                         const std::vector<StoredEntry>& deletions,
                         const std::vector<StoredEntry>& instances) {
  std::string text;
  WideString current;
  const auto enter = [&](const WideString& namespacePath) {
    if (text.empty() || !equalsIgnoreCase(current, namespacePath)) {
      text += writeNamespacePragma(namespacePath);
      current = namespacePath;
    }
  };
  for (const StoredEntry& entry : classes) {
    enter(entry.namespacePath);
    text += entry.text + "\n";
  }
  for (const StoredEntry& entry : deletions) {
    if (entry.text.empty()) continue;  // a key given up, not an instance deleted
    enter(entry.namespacePath);
    text += writeDeleteInstancePragma(utf8ToWide(entry.text));
  }
  for (const StoredEntry& entry : instances) {
    enter(entry.namespacePath);
    text += entry.text;
  }
  return text;
}

}  // namespace tessel::cim
