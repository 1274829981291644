// A repository store in memory: what the Windows build's object manager
// keeps, and what tests use to restart an object manager on the same state.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "cim/repository_store.h"

namespace tessel::cim {

class MemoryStore : public RepositoryStore {
 public:
  std::string name() const override { return "<memory>"; }
  std::string contents() override;
  void putClass(WideView namespacePath, WideView className, std::string_view mof) override;
  void putInstance(WideView namespacePath, WideView key, std::string_view mof) override;
  void deleteInstance(WideView namespacePath, WideView key, WideView relativePath) override;
  std::unique_ptr<Unit> beginUnit() override;

 private:
  class MemoryUnit;
  struct Entry {
    std::uint64_t sequence = 0;
    WideString namespacePath;
    std::string text;
  };
  struct State {
    // (folded namespace, folded name or key) -> entry
    std::map<std::pair<WideString, WideString>, Entry> classes;
    std::map<std::pair<WideString, WideString>, Entry> instances;
    std::map<std::pair<WideString, WideString>, Entry> deletions;
    std::uint64_t nextSequence = 1;
  };
  static void put(State& state, std::map<std::pair<WideString, WideString>, Entry>& table,
                  WideView namespacePath, WideView key, std::string text);

  std::mutex mutex_;
  State state_;
};

}  // namespace tessel::cim
