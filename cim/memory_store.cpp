// The repository store in memory.
#include "cim/memory_store.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/text_conversion.h"

namespace tessel::cim {

namespace {

// Map order is by folded key, but stored contents are listed by sequence: the order in which each
// key was first written.
template <typename Table>
std::vector<StoredEntry> inOrder(const Table& table) {
  std::vector<const typename Table::mapped_type*> entries;
  for (const auto& [key, entry] : table) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->sequence < b->sequence; });
  std::vector<StoredEntry> result;
  for (const auto* entry : entries) result.push_back({entry->namespacePath, entry->text});
  return result;
}

}  // namespace

// Keeps a copy of the state at its start and puts it back unless committed.
class MemoryStore::MemoryUnit : public Unit {
 public:
  // Copies the whole state under the lock. The destructor writes that copy back unless commit()
  // was called, which undoes every change made to the store since, through any caller.
  explicit MemoryUnit(MemoryStore& store) : store_(store) {
    std::lock_guard lock(store_.mutex_);
    saved_ = store_.state_;
  }
  ~MemoryUnit() override {
    if (committed_) return;
    std::lock_guard lock(store_.mutex_);
    store_.state_ = std::move(saved_);
  }
  void commit() override { committed_ = true; }

 private:
  MemoryStore& store_;
  State saved_;
  bool committed_ = false;
};

std::string MemoryStore::contents() {
  std::lock_guard lock(mutex_);
  return contentsText(inOrder(state_.classes), inOrder(state_.deletions),
                      inOrder(state_.instances));
}

void MemoryStore::put(State& state, std::map<std::pair<WideString, WideString>, Entry>& table,
                      WideView namespacePath, WideView key, std::string text) {
  // Namespace and key are folded to ASCII lower case, so "Root\CIMV2" and "root\cimv2" share one
  // entry; the entry keeps the spelling of the latest write.
  Entry& entry = table[{lowerCaseAscii(namespacePath), lowerCaseAscii(key)}];
  // Sequence 0 marks a new entry, because numbering starts at 1. A rewrite keeps its place: put A
  // (1), put B (2), put A again, and A still lists first.
  if (entry.sequence == 0) entry.sequence = state.nextSequence++;
  entry.namespacePath = WideString(namespacePath);
  entry.text = std::move(text);
}

void MemoryStore::putClass(WideView namespacePath, WideView className, std::string_view mof) {
  std::lock_guard lock(mutex_);
  put(state_, state_.classes, namespacePath, className, std::string(mof));
}

void MemoryStore::putInstance(WideView namespacePath, WideView key, std::string_view mof) {
  std::lock_guard lock(mutex_);
  // A new write of a deleted instance drops its tombstone. The instance entry was erased by the
  // delete, so it gets a fresh sequence and lists after older entries.
  state_.deletions.erase({lowerCaseAscii(namespacePath), lowerCaseAscii(key)});
  put(state_, state_.instances, namespacePath, key, std::string(mof));
}

void MemoryStore::deleteInstance(WideView namespacePath, WideView key, WideView relativePath) {
  std::lock_guard lock(mutex_);
  state_.instances.erase({lowerCaseAscii(namespacePath), lowerCaseAscii(key)});
  // The tombstone's text is the relative path, as UTF-8, in place of MOF.
  put(state_, state_.deletions, namespacePath, key, wideToUtf8(WideString(relativePath)));
}

std::unique_ptr<RepositoryStore::Unit> MemoryStore::beginUnit() {
  return std::make_unique<MemoryUnit>(*this);
}

}  // namespace tessel::cim
