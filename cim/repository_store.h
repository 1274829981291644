// Where an object manager keeps what changes after the schema: the classes
// compiled into it, the instances written (through PutInstance or a compiled
// "instance of") and the deletions of instances that the schema creates.
// Each object is one entry in the object manager's own serialised form, MOF
// text, so that a change costs the entries it touches.
//
// The Windows build's object manager keeps a MemoryStore; the command-line
// host keeps a SqliteStore in its state directory.  A store's methods raise
// StoreError when the change could not be made; nothing is half made.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"

namespace tessel::cim {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RepositoryStore {
 public:
  virtual ~RepositoryStore() = default;

  // How messages name the store (its file).
  virtual std::string name() const = 0;

  // MOF text that recreates the stored state when compiled after the
  // schema: the classes in the order of their first definition, then for
  // each namespace its deletions and its instances in the order they were
  // first written.
  virtual std::string contents() = 0;

  // Stores the class `className` of the namespace `namespacePath` as the MOF
  // declaration `mof`, replacing an earlier one in its place.
  virtual void putClass(WideView namespacePath, WideView className, std::string_view mof) = 0;
  // Stores the instance with storage key `key` (unique in its namespace) as
  // `mof`, replacing an earlier one in its place; a deletion of it is
  // forgotten.
  virtual void putInstance(WideView namespacePath, WideView key, std::string_view mof) = 0;
  // Forgets the instance with storage key `key` and remembers that
  // `relativePath` is deleted (so that the schema's instance stays deleted).
  virtual void deleteInstance(WideView namespacePath, WideView key, WideView relativePath) = 0;

  // A group of changes that are kept together or not at all.
  class Unit {
   public:
    virtual ~Unit() = default;
    // Keeps the changes made since the unit began; without it they are
    // undone when the unit goes.
    virtual void commit() = 0;
  };
  virtual std::unique_ptr<Unit> beginUnit() = 0;

  // The message of the last StoreError this store raised; empty if none.
  std::string lastError() const;

 protected:
  // Records `message` as the last error and raises it.
  [[noreturn]] void fail(const std::string& message);

 private:
  mutable std::mutex errorMutex_;
  std::string lastError_;
};

// One stored entry as the stores hand it to contentsText: its namespace and
// its MOF text (for a deletion, the deleted instance's relative path).
struct StoredEntry {
  WideString namespacePath;
  std::string text;
};

// The MOF text of a store's contents (see RepositoryStore::contents), from
// its entries in order.
std::string contentsText(const std::vector<StoredEntry>& classes,
                         const std::vector<StoredEntry>& deletions,
                         const std::vector<StoredEntry>& instances);

}  // namespace tessel::cim
