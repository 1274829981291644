// Where the Alert on LAN agent stand-in keeps its state and its journal: a
// text file at a fixed path on drive C: (the machine state's drive_c on the
// host, the Wine prefix's C: on Windows), read and written through the
// platform's file calls.
//
// Every change is one read-modify-write under an exclusive lock on a lock
// file beside the state, and the new state replaces the old in one rename,
// so processes and threads that share the agent never see half a state or
// lose each other's changes.  Beside the state, the journal takes one line
// per creation and per call, appended under the same lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "standins/aolagent/agent_state.h"

namespace tessel::aolagent {

// The folder, state file, lock file and journal of the stand-in.
inline constexpr char kAgentFolder[] = "C:\\tessel\\aolagent";
inline constexpr char kStatePath[] = "C:\\tessel\\aolagent\\agent.state";
inline constexpr char kLockPath[] = "C:\\tessel\\aolagent\\agent.lock";
inline constexpr char kJournalPath[] = "C:\\tessel\\aolagent\\journal.log";

// A platform file call that failed; the text names the call, the file and
// the platform's error.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `change` on the current state (the default state when there is no
// state file yet) under the lock.  `change` returns whether it changed the
// state, which is then written back; `journal` lines it adds are appended
// after that.  Throws StoreError or StateFormatError (the state file is
// then left as it was).
void changeAgentState(
    const std::function<bool(AgentState& state, std::vector<std::string>& journal)>& change);

// The current state, under the lock.
AgentState readAgentState();
// Replaces the whole state.
void writeAgentState(const AgentState& state);
// Appends one journal line.
void appendJournal(std::string_view line);
// The journal's lines, oldest first; empty when there is none.
std::vector<std::string> readJournal();
// Removes the state file and the journal: the next read finds the default
// state and an empty journal.
void resetAgentStore();

}  // namespace tessel::aolagent
