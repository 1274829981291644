/*
 * Keeps the agent's state and journal in files on drive C: through the Win32 file calls. Each
 * public function first takes a StoreLock, an exclusive lock on one byte of the lock file, and
 * only then calls the unlocked helpers, so reads, writes and appends from any process follow one
 * another. changeAgentState reads, runs the caller's change, writes only when the change reports
 * one, and appends the journal last. Every failed call throws StoreError with the call, the path
 * and GetLastError.
 */
#include "standins/aolagent/agent_store.h"

#include <utility>

#include "platform/platform.h"

namespace tessel::aolagent {

namespace {

// Kept in the same folder as the state file, so the move in writeUnlocked is a rename.
constexpr char kNewStatePath[] = "C:\\tessel\\aolagent\\agent.state.new";

[[noreturn]] void fail(const char* call, const char* path) {
  // Read before anything else runs, so no later call replaces the error being reported.
  const DWORD error = GetLastError();
  throw StoreError(std::string(call) + " of " + path + " failed with error " +
                   std::to_string(error));
}

void makeFolders() {
  // The parent comes first because CreateDirectoryA makes one level only; a folder that already
  // exists counts as success.
  for (const char* folder : {"C:\\tessel", kAgentFolder}) {
    if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      fail("CreateDirectoryA", folder);
    }
  }
}

class File {
 public:
  // Shared for read, write and delete so other processes can open the same file meanwhile; a
  // failed open leaves INVALID_HANDLE_VALUE, and the caller reads GetLastError from it.
  File(const char* path, DWORD access, DWORD disposition)
      : handle_(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (open()) CloseHandle(handle_);
  }

  bool open() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const noexcept { return handle_; }

  std::string readAll(const char* path) const {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    for (;;) {
      if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) fail("ReadFile", path);
      // A successful ReadFile that returns zero bytes marks the end of the file.
      if (got == 0) return text;
      text.append(buffer, got);
    }
  }

  void writeAll(std::string_view text, const char* path) const {
    DWORD written = 0;
    // One WriteFile call; a short write is treated like a failed one.
    if (!WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
      fail("WriteFile", path);
    }
  }

 private:
  HANDLE handle_;
};

// The exclusive lock on the lock file's first byte, for one change.
const char* preparedLockPath() {
  // Runs in the member initializer of StoreLock, the only point before file_ is opened, so the
  // folders exist when the lock file is created.
  makeFolders();
  return kLockPath;
}

class StoreLock {
 public:
  StoreLock() : file_(preparedLockPath(), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS) {
    if (!file_.open()) fail("CreateFileA", kLockPath);
    OVERLAPPED at{};
    // Offset zero from the zeroed OVERLAPPED, length one byte; without LOCKFILE_FAIL_IMMEDIATELY
    // this waits until the other holder unlocks.
    if (!LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      fail("LockFileEx", kLockPath);
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock() {
    OVERLAPPED at{};
    UnlockFileEx(file_.get(), 0, 1, 0, &at);
  }

 private:
  File file_;
};

// Under the lock.
AgentState readUnlocked() {
  File file(kStatePath, GENERIC_READ, OPEN_EXISTING);
  if (!file.open()) {
    // With no state file, the default state is returned but not written.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return defaultAgentState();
    fail("CreateFileA", kStatePath);
  }
  return fromText(file.readAll(kStatePath));
}

// Under the lock: the new state goes to a file of its own, reaches the
// disk, and then takes the state file's name in one step.
void writeUnlocked(const AgentState& state) {
  const std::string text = toText(state);
  {
    // The scope closes the handle before the rename below.
    File file(kNewStatePath, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file.open()) fail("CreateFileA", kNewStatePath);
    file.writeAll(text, kNewStatePath);
    if (!FlushFileBuffers(file.get())) fail("FlushFileBuffers", kNewStatePath);
  }
  // With write-through, the call returns only after the rename has reached the disk.
  if (!MoveFileExA(kNewStatePath, kStatePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail("MoveFileExA", kStatePath);
  }
}

void appendUnlocked(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) {
    // One line per entry, whatever the entry holds.
    for (char c : line) text += (c == '\n' || c == '\r') ? ' ' : c;
    text += "\r\n";
  }
  // With FILE_APPEND_DATA, every write lands at the current end of the file.
  File file(kJournalPath, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (!file.open()) fail("CreateFileA", kJournalPath);
  file.writeAll(text, kJournalPath);
}

}  // namespace

void changeAgentState(
    const std::function<bool(AgentState& state, std::vector<std::string>& journal)>& change) {
  StoreLock lock;
  AgentState state = readUnlocked();
  std::vector<std::string> journal;
  // The journal is appended only after a write succeeds: if change or writeUnlocked throws, no
  // lines are added.
  if (change(state, journal)) writeUnlocked(state);
  appendUnlocked(journal);
}

AgentState readAgentState() {
  StoreLock lock;
  return readUnlocked();
}

void writeAgentState(const AgentState& state) {
  StoreLock lock;
  writeUnlocked(state);
}

void appendJournal(std::string_view line) {
  StoreLock lock;
  appendUnlocked({std::string(line)});
}

std::vector<std::string> readJournal() {
  StoreLock lock;
  File file(kJournalPath, GENERIC_READ, OPEN_EXISTING);
  if (!file.open()) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    fail("CreateFileA", kJournalPath);
  }
  const std::string text = file.readAll(kJournalPath);
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Example: "a\r\nb\r\n" gives "a" and "b"; a last line without a line feed is kept as well.
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

void resetAgentStore() {
  StoreLock lock;
  for (const char* path : {kStatePath, kJournalPath}) {
    // The lock file stays; a file that is already missing is not an error.
    if (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND) fail("DeleteFileA", path);
  }
}

}  // namespace tessel::aolagent
