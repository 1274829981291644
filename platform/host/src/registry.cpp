// The ANSI registry functions over the hive file.
//
// The hive lives in machineStateDirectory()/registry.reg.  Every call takes
// the process's registry lock and then a lock on registry.reg.lock (shared
// to read, through a descriptor opened for reading only, so that users who
// may only read the state can read; exclusive to change), reads the hive
// again if the file is not the one read last (another process replaced it,
// or TESSEL_PREFIX now names another directory), works on the tree in
// memory and, after a change, writes the whole hive to a temporary file and
// renames it over the old one.  A reader thus always sees a complete hive,
// and two processes never lose each other's changes.  A RegistryUpdate
// (machine_state.h) holds the exclusive lock across many calls and writes
// their changes once, at its commit.
//
// A hive that does not read (registry_hive.h says what a hive must be) is
// never written over: every call answers ERROR_REGISTRY_CORRUPT until the
// file is restored, and registryHiveProblem() says where it is damaged.
//
// Temporary files are named registry.reg.tmp.<pid>.  Each is written under
// the exclusive lock, so any such file that a writer finds while it holds
// the lock was left by a writer that died; the writer removes it.
//
// A key handle names its key by path from the hive's root, not by node, so
// that it survives re-reading; a handle whose key has gone reports
// ERROR_KEY_DELETED.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/machine_state.h"
#include "platform/host/registry.h"
#include "platform/host/src/registry_hive.h"

namespace tessel::host::registry {

namespace {

constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE";
constexpr char kCurrentUser[] = "HKEY_CURRENT_USER";

using KeyPath = std::vector<std::string>;

struct OpenKey {
  KeyPath path;
  REGSAM access = 0;
};

// Which file the tree in memory was read from, to tell when it changed.
struct FileIdentity {
  std::filesystem::path path;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity& other) const noexcept {
    return path == other.path && exists == other.exists && device == other.device &&
           inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The process's registry state, created on first use and never destroyed
// (threads that are never joined may still use it while the process ends).
struct RegistryState {
  std::mutex lock;
  std::unordered_map<UINT_PTR, OpenKey> handles;
  UINT_PTR nextHandle = 0x100;
  Hive hive;
  std::optional<FileIdentity> readFrom;
  // Why the file read last could not be used ("line 3: ..." or the
  // system's reason), with the status that calls answer; empty when it was
  // read.
  std::string problem;
  LSTATUS problemStatus = ERROR_SUCCESS;
  // The RegistryUpdate under way: its lock file's descriptor (-1 when
  // none), the hive file it holds, whether the tree has changes not yet
  // written, and whether a call failed during it.
  int updateFd = -1;
  std::filesystem::path updateFile;
  bool updateChanged = false;
  bool updateFailed = false;
};

RegistryState& state() noexcept {
  static auto* const shared = new RegistryState;
  return *shared;
}

FileIdentity identityOf(const std::filesystem::path& path) {
  FileIdentity identity;
  identity.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
  }
  return identity;
}

// The root keys every hive has.
void addStandardKeys(Hive& hive) {
  bool created = false;
  hive.childOrNew(kLocalMachine, created)
      .childOrNew("SOFTWARE", created)
      .childOrNew("Classes", created);
  hive.childOrNew(kCurrentUser, created);
}

// Opens the lock file `path` for an exclusive lock (read and write, made
// with mode 0644 when missing) or for a shared one (read only; made when
// missing and the directory allows).  -1 when it cannot be opened.
int openLockFile(const std::filesystem::path& path, bool exclusive) {
  if (!exclusive) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);  // the umask applied at creation
    return fd;
  }
  if (errno != EEXIST) return -1;
  return ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
}

// Takes `operation` (LOCK_EX or LOCK_SH) on `fd`, waiting as long as it
// takes.
bool lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A lock on the hive's lock file, held while it lives.  A reader that
// finds no lock file and may not make one reads without: the hive is only
// ever replaced whole, by rename, so what it reads is complete.
class HiveFileLock {
 public:
  HiveFileLock(const std::filesystem::path& lockPath, bool exclusive) {
    fd_ = openLockFile(lockPath, exclusive);
    if (fd_ < 0) {
      held_ = !exclusive && (errno == EACCES || errno == EROFS);
      return;
    }
    if (!lockFile(fd_, exclusive ? LOCK_EX : LOCK_SH)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    held_ = true;
  }
  HiveFileLock(const HiveFileLock&) = delete;
  HiveFileLock& operator=(const HiveFileLock&) = delete;
  ~HiveFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing gives up the lock
  }
  explicit operator bool() const noexcept { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Reads the whole file `path` into `text`: 0, or the system's reason.
int readWhole(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  text.clear();
  char buffer[16384];
  int reason = 0;
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reason = errno;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return reason;
}

// Reads the hive again when the file is not the one read last.  A hive
// that cannot be read or does not parse leaves an empty tree, the reason
// in `problem` and its status as the answer, until the file changes.
LSTATUS refresh(RegistryState& shared, const std::filesystem::path& file) {
  const FileIdentity now = identityOf(file);
  if (shared.readFrom && *shared.readFrom == now) return shared.problemStatus;
  shared.hive = Hive();
  shared.problem.clear();
  shared.problemStatus = ERROR_SUCCESS;
  try {
    std::string text;
    if (now.exists) {
      if (const int reason = readWhole(file, text); reason != 0) {
        shared.problem = std::string("cannot be read: ") + std::strerror(reason);
        shared.problemStatus = ERROR_REGISTRY_IO_FAILED;
      }
    }
    if (shared.problemStatus == ERROR_SUCCESS) {
      if (now.exists) shared.hive = readHive(text);
      addStandardKeys(shared.hive);
    }
  } catch (const HiveDamage& damage) {
    shared.hive = Hive();
    shared.problem = "is damaged at line " + std::to_string(damage.line()) + ": " + damage.what();
    shared.problemStatus = ERROR_REGISTRY_CORRUPT;
  }
  shared.readFrom = now;
  return shared.problemStatus;
}

// Removes the temporary files of writers that died while writing `file`.
// Under the exclusive lock.
void removeLeftovers(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".tmp.";
  std::error_code error;
  for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) ::unlink(it->path().c_str());
  }
}

// Writes the hive to a temporary file beside `file` (mode 0644) and renames
// it over `file`; the reason when that failed (the file is then
// unchanged), else empty.  Under the exclusive lock.
std::string persist(RegistryState& shared, const std::filesystem::path& file) {
  removeLeftovers(file);
  const std::string text = writeHive(shared.hive);
  std::filesystem::path temporary = file;
  temporary += ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::string("cannot write ") + temporary.string() + ": " + std::strerror(errno);
  ::fchmod(fd, 0644);  // the umask applied at creation
  std::size_t written = 0;
  int reason = 0;
  while (written < text.size()) {
    const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      reason = done < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(done);
  }
  if (reason == 0 && ::fsync(fd) != 0) reason = errno;
  ::close(fd);
  if (reason == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) reason = errno;
  if (reason != 0) {
    ::unlink(temporary.c_str());
    return "cannot write " + file.string() + ": " + std::strerror(reason);
  }
  // The rename itself lasts once the directory is on disk.
  const int directory = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  shared.readFrom = identityOf(file);
  return {};
}

enum class Access { Read, Write };

// Runs `work(hive)` on the current hive under both locks; after a call
// that changed the tree (`work` sets its `changed` argument), writes the
// hive.  `work` returns the call's status and changes the tree only when it
// succeeds.  During a RegistryUpdate the update's lock stands for the file
// lock, and changes are written at its commit.
template <class Work>
LSTATUS withHive(Access access, Work&& work) {
  RegistryState& shared = state();
  std::lock_guard guard(shared.lock);
  const bool updating = shared.updateFd >= 0;
  try {
    const std::filesystem::path directory = machineStateDirectory();
    const std::filesystem::path file = updating ? shared.updateFile : directory / "registry.reg";
    std::optional<HiveFileLock> fileLock;
    if (!updating) {
      fileLock.emplace(directory / "registry.reg.lock", access == Access::Write);
      if (!*fileLock) return ERROR_REGISTRY_IO_FAILED;
    }
    if (const LSTATUS unusable = refresh(shared, file); unusable != ERROR_SUCCESS) return unusable;
    bool changed = false;
    const LSTATUS status = work(shared.hive, changed);
    if (changed && updating) {
      shared.updateChanged = true;
    } else if (changed && !persist(shared, file).empty()) {
      shared.readFrom.reset();  // forget the change that did not land
      return ERROR_REGISTRY_IO_FAILED;
    }
    return status;
  } catch (const std::bad_alloc&) {
    shared.readFrom.reset();
    shared.updateFailed = updating;
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    shared.readFrom.reset();
    shared.updateFailed = updating;
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// The path and access of `key`: a predefined key or an open handle.  Under
// the registry lock.
std::optional<OpenKey> lookUp(RegistryState& shared, HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return OpenKey{{kLocalMachine}, KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return OpenKey{{kCurrentUser}, KEY_ALL_ACCESS};
  if (key == HKEY_CLASSES_ROOT)
    return OpenKey{{kLocalMachine, "SOFTWARE", "Classes"}, KEY_ALL_ACCESS};
  const auto found = shared.handles.find(reinterpret_cast<UINT_PTR>(key));
  if (found == shared.handles.end()) return std::nullopt;
  return found->second;
}

// lookUp, taking the registry lock for the look-up only.
std::optional<OpenKey> lookUpLocked(RegistryState& shared, HKEY key) {
  std::lock_guard guard(shared.lock);
  return lookUp(shared, key);
}

bool isPredefined(HKEY key) noexcept {
  return (reinterpret_cast<UINT_PTR>(key) & 0xFFFFFFFF80000000u) == 0x80000000u;
}

// The key at `path`, or null when it (or a key above it) has gone.
Key* find(Hive& hive, const KeyPath& path) {
  Key* key = &hive;
  for (const std::string& part : path) {
    key = key->child(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// Splits a subkey text into its names.  The platform refuses a leading
// backslash and reads doubled and trailing ones as one.
bool splitSubKey(const char* text, KeyPath& parts) {
  parts.clear();
  if (text == nullptr) return true;
  if (text[0] == '\\') return false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

HKEY newHandle(RegistryState& shared, OpenKey key) {
  const UINT_PTR value = shared.nextHandle;
  shared.nextHandle += 4;
  shared.handles.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

// Opens or creates `subKey` under `parent`.
LSTATUS openOrCreate(HKEY parent, const char* subKey, REGSAM access, bool create, HKEY* result,
                     DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  RegistryState& shared = state();
  const std::optional<OpenKey> base = lookUpLocked(shared, parent);
  if (!base) return ERROR_INVALID_HANDLE;
  KeyPath parts;
  if (!splitSubKey(subKey, parts)) return ERROR_BAD_PATHNAME;
  KeyPath full = base->path;
  DWORD outcome = REG_OPENED_EXISTING_KEY;
  const LSTATUS status =
      withHive(create ? Access::Write : Access::Read, [&](Hive& hive, bool& changed) -> LSTATUS {
        Key* key = find(hive, full);
        if (key == nullptr) return ERROR_KEY_DELETED;
        for (const std::string& part : parts) {
          Key* next = key->child(part);
          if (next == nullptr) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            // The hive's text has no form for a line feed in a name.
            if (!storableName(part)) return ERROR_INVALID_PARAMETER;
            bool created = false;
            next = &key->childOrNew(part, created);
            outcome = REG_CREATED_NEW_KEY;
            changed = true;
          }
          key = next;
          full.push_back(next->name);
        }
        return ERROR_SUCCESS;
      });
  if (status != ERROR_SUCCESS) return status;
  std::lock_guard guard(shared.lock);
  *result = newHandle(shared, OpenKey{std::move(full), access});
  if (disposition != nullptr) *disposition = outcome;
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace tessel::host::registry

namespace tessel::host {

using namespace registry;

std::filesystem::path registryHiveFile() {
  return machineStateDirectory() / "registry.reg";
}

std::string registryHiveProblem() {
  RegistryState& shared = state();
  std::lock_guard guard(shared.lock);
  try {
    const std::filesystem::path directory = machineStateDirectory();
    const bool updating = shared.updateFd >= 0;
    const std::filesystem::path file = updating ? shared.updateFile : directory / "registry.reg";
    std::optional<HiveFileLock> fileLock;
    if (!updating) {
      fileLock.emplace(directory / "registry.reg.lock", false);
      if (!*fileLock) {
        return "cannot be locked: " + (directory / "registry.reg.lock").string() + ": " +
               std::strerror(errno);
      }
    }
    refresh(shared, file);
    return shared.problem;
  } catch (const std::exception& error) {
    shared.readFrom.reset();
    return error.what();
  }
}

RegistryUpdate::RegistryUpdate() {
  RegistryState& shared = state();
  std::lock_guard guard(shared.lock);
  if (shared.updateFd >= 0) throw std::logic_error("a registry update is under way already");
  const std::filesystem::path directory = machineStateDirectory();
  const std::filesystem::path lockPath = directory / "registry.reg.lock";
  const int fd = openLockFile(lockPath, true);
  if (fd < 0 || !lockFile(fd, LOCK_EX)) {
    const std::string cause = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot lock " + lockPath.string() + ": " + cause);
  }
  shared.updateFd = fd;
  shared.updateFile = directory / "registry.reg";
  shared.updateChanged = false;
  shared.updateFailed = false;
  refresh(shared, shared.updateFile);
  if (!shared.problem.empty()) {
    const std::string problem = shared.updateFile.string() + " " + shared.problem;
    ::close(shared.updateFd);
    shared.updateFd = -1;
    throw std::runtime_error(problem);
  }
}

RegistryUpdate::~RegistryUpdate() {
  RegistryState& shared = state();
  std::lock_guard guard(shared.lock);
  if (shared.updateFd < 0) return;
  // Changes not committed are dropped: the next call reads the file again.
  if (shared.updateChanged) shared.readFrom.reset();
  ::close(shared.updateFd);  // gives up the lock
  shared.updateFd = -1;
}

void RegistryUpdate::commit() {
  RegistryState& shared = state();
  std::lock_guard guard(shared.lock);
  if (shared.updateFd < 0) return;
  std::string failure;
  if (shared.updateFailed) {
    failure = shared.updateFile.string() + ": a registry call failed during the update";
  } else if (shared.updateChanged) {
    failure = persist(shared, shared.updateFile);
  }
  if (!failure.empty()) shared.readFrom.reset();
  ::close(shared.updateFd);
  shared.updateFd = -1;
  shared.updateChanged = false;
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace tessel::host

using namespace tessel::host::registry;

extern "C" LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/,
                                   LPSTR /*lpClass*/, DWORD /*dwOptions*/, REGSAM samDesired,
                                   const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/,
                                   PHKEY phkResult, LPDWORD lpdwDisposition) {
  try {
    return openOrCreate(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  // With no subkey a predefined key is handed back as it is; any other key
  // gets a new handle of its own (below), so that closing it leaves the
  // caller's handle open.
  if ((lpSubKey == nullptr || lpSubKey[0] == '\0') && isPredefined(hKey)) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, phkResult, nullptr);
}

extern "C" LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                                 PHKEY phkResult) {
  try {
    return openOrCreate(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LSTATUS RegCloseKey(HKEY hKey) {
  if (isPredefined(hKey)) return ERROR_SUCCESS;
  RegistryState& shared = state();
  std::lock_guard guard(shared.lock);
  return shared.handles.erase(reinterpret_cast<UINT_PTR>(hKey)) == 1 ? ERROR_SUCCESS
                                                                     : ERROR_INVALID_HANDLE;
}

extern "C" LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                                  const BYTE* lpData, DWORD cbData) {
  RegistryState& shared = state();
  const std::optional<OpenKey> open = lookUpLocked(shared, hKey);
  if (!open) return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
  try {
    std::vector<BYTE> data(lpData, lpData + cbData);
    const bool stringType = dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ;
    if (stringType && cbData > 0 && lpData[cbData - 1] != 0 && lpData[cbData] == 0) {
      data.push_back(0);  // the NUL that the count left out
    }
    const std::string name = lpValueName == nullptr ? std::string() : std::string(lpValueName);
    // The hive's text has no form for a line feed in a name.
    if (!storableName(name)) return ERROR_INVALID_PARAMETER;
    return withHive(Access::Write, [&](Hive& hive, bool& changed) -> LSTATUS {
      Key* key = find(hive, open->path);
      if (key == nullptr) return ERROR_KEY_DELETED;
      Value* value = key->value(name);
      if (value == nullptr) {
        key->values.push_back(Value{name, dwType, std::move(data)});
      } else {
        value->type = dwType;
        value->data = std::move(data);
      }
      changed = true;
      return ERROR_SUCCESS;
    });
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  RegistryState& shared = state();
  const std::optional<OpenKey> open = lookUpLocked(shared, hKey);
  if (!open) return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = lpValueName == nullptr ? std::string() : std::string(lpValueName);
  return withHive(Access::Read, [&](Hive& hive, bool&) -> LSTATUS {
    const Key* key = find(hive, open->path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    const Value* value = key->value(name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    if (lpType != nullptr) *lpType = value->type;
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    const DWORD room = *lpcbData;
    *lpcbData = size;
    if (lpData == nullptr) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    if (size > 0) std::memcpy(lpData, value->data.data(), size);
    // A string stored without its NUL gets one after the data where the
    // buffer has room, as the platform does; the size returned stays that
    // of the data.
    const bool stringType =
        value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_MULTI_SZ;
    if (stringType && size > 0 && size < room && value->data.back() != 0) lpData[size] = 0;
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  RegistryState& shared = state();
  const std::optional<OpenKey> open = lookUpLocked(shared, hKey);
  if (!open) return ERROR_INVALID_HANDLE;
  KeyPath parts;
  if (!splitSubKey(lpSubKey, parts)) return ERROR_BAD_PATHNAME;
  try {
    return withHive(Access::Write, [&](Hive& hive, bool& changed) -> LSTATUS {
      KeyPath full = open->path;
      full.insert(full.end(), parts.begin(), parts.end());
      Key* key = find(hive, full);
      if (key == nullptr) return parts.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
      // The predefined keys stay, as the platform's do.
      if ((parts.empty() && isPredefined(hKey)) || full.size() <= 1 || !key->children.empty()) {
        return ERROR_ACCESS_DENIED;
      }
      const KeyPath parentPath(full.begin(), full.end() - 1);
      Key* parent = find(hive, parentPath);
      if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
      parent->children.erase(foldName(full.back()));
      changed = true;
      return ERROR_SUCCESS;
    });
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  RegistryState& shared = state();
  const std::optional<OpenKey> open = lookUpLocked(shared, hKey);
  if (!open) return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = lpValueName == nullptr ? std::string() : std::string(lpValueName);
  return withHive(Access::Write, [&](Hive& hive, bool& changed) -> LSTATUS {
    Key* key = find(hive, open->path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    const std::string folded = foldName(name);
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
      if (foldName(it->name) == folded) {
        key->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}
