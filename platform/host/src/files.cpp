// Files of the host layer over POSIX descriptors.  Each handle owns one open
// file description, and byte-range locks are Linux's open-file-description
// locks: like the platform's, they belong to the handle, so two handles in
// one process exclude each other, and closing a handle drops its locks.
#include "platform/host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host/machine_state.h"
#include "platform/host/modules.h"
#include "platform/host/src/kernel_object.h"

namespace tessel::host {

namespace {

// One range that LockFileEx granted through this handle. The list lets a later call on the same
// handle see its own locks. A zero-length range is recorded too, although no host lock is taken
// for it, so that UnlockFileEx can still match it by offset and length.
struct LockedRange {
  off_t offset;
  off_t length;
  bool exclusive;
};

// The kernel object behind a file handle. It owns the descriptor, which is closed when the last
// shared_ptr goes. That happens only after CloseHandle has removed the table entry and every call
// that took its own shared_ptr through fileOf has returned. lock_ guards only the list of ranges;
// reads, writes and flushes use the descriptor without it.
class FileObject final : public KernelObject {
 public:
  // Takes ownership of `fd`, so the caller must not close it afterwards.
  explicit FileObject(int fd) noexcept : KernelObject(ObjectKind::File), fd_(fd) {}
  ~FileObject() override { ::close(fd_); }

  int fd() const noexcept { return fd_; }
  std::mutex& lock() noexcept { return lock_; }
  // Callers must hold lock() while they read or change the list.
  std::vector<LockedRange>& ranges() noexcept { return ranges_; }

 private:
  const int fd_;
  std::mutex lock_;  // guards ranges_
  std::vector<LockedRange> ranges_;
};

// Null for an unknown handle or for a handle of another kind, with ERROR_INVALID_HANDLE set by
// objectOf in both cases. The returned pointer keeps the object alive for the whole call, even if
// another thread closes the handle meanwhile.
std::shared_ptr<FileObject> fileOf(HANDLE handle) {
  return objectOf<FileObject>(handle, ObjectKind::File);
}

// The file of a ReadFile or WriteFile call, after setting the caller's count
// of bytes moved to 0: null, with the last error set, for a handle that is
// no file, an overlapped call, or no buffer for a count above 0.
std::shared_ptr<FileObject> transferFile(HANDLE handle, LPCVOID buffer, DWORD bytes, LPDWORD moved,
                                         LPOVERLAPPED overlapped) {
  // The count is zeroed before any check, so a failing call still reports 0 bytes moved.
  if (moved != nullptr) *moved = 0;
  std::shared_ptr<FileObject> file = fileOf(handle);
  if (!file) return nullptr;
  // A count of 0 may come with a null buffer.
  if (overlapped != nullptr || (buffer == nullptr && bytes > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return file;
}

// The host path of an ANSI Windows path; a drive's directory is made on
// first use, as a Wine prefix has its drive_c from the start.
std::filesystem::path filePath(LPCSTR name) {
  // `name` must not be null; every caller checks this first.
  const std::string text(name);
  // A drive prefix is one ASCII letter of either case followed by ':'. For example, "C:\x" and
  // "c:\x" both qualify.
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  // Drive Z gets no directory here; every other drive letter does.
  if (drive && text[0] != 'z' && text[0] != 'Z') {
    // OR-ing with 0x20 lowers an ASCII capital and leaves a small letter as it is, so 'C' and 'c'
    // both name drive_c.
    const char letter = static_cast<char>(text[0] | 0x20);
    // A failure to create the directory is ignored; the later POSIX call on the path then reports
    // its own error through errorOf.
    std::error_code ignored;
    std::filesystem::create_directories(machineStateDirectory() / (std::string("drive_") + letter),
                                        ignored);
  }
  return hostPathOf(text);
}

// True for a name with no directory part, which is taken to live in the current directory. A
// parent that cannot be examined counts as missing.
bool parentExists(const std::filesystem::path& path) {
  std::error_code ignored;
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() || std::filesystem::is_directory(parent, ignored);
}

// The platform's error for a failed POSIX call on `path`.
DWORD errorOf(int error, const std::filesystem::path& path) {
  switch (error) {
    case ENOENT:
      // ENOENT means that either the file or a directory on the way to it is missing. With
      // "a/b.txt", for example, a missing "a" gives ERROR_PATH_NOT_FOUND, while an existing "a"
      // gives ERROR_FILE_NOT_FOUND.
      return parentExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    // Every other errno, EACCES and EROFS among them, becomes ERROR_ACCESS_DENIED.
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// O_CLOEXEC is always added. The mode 0666 applies only with O_CREAT, and the umask then reduces
// it. The open is retried while a signal interrupts it, so on failure errno holds the real cause
// for the caller.
int openRetrying(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Joins the two halves into one 64-bit value and saturates it at LLONG_MAX, since off_t is signed.
// For example, high 0xFFFFFFFF with low 0xFFFFFFFF gives LLONG_MAX, not a negative number.
off_t rangeValue(DWORD low, DWORD high) noexcept {
  const unsigned long long value = (static_cast<unsigned long long>(high) << 32) | low;
  return value > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<off_t>(value);
}

// Ranges are half-open, [offset, offset+length), and an empty range overlaps nothing. Callers
// clamp lengths so the sums stay within LLONG_MAX. For example, [10,20) overlaps [19,30) but not
// [20,30).
bool overlaps(const LockedRange& a, off_t offset, off_t length) noexcept {
  return a.length > 0 && length > 0 && a.offset < offset + length && offset < a.offset + a.length;
}

}  // namespace

}  // namespace tessel::host

using namespace tessel::host;

// The share mode, security attributes, flags and template are ignored.
extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                              LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                              DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
                              HANDLE /*hTemplateFile*/) {
  // A null name is a bad parameter; an empty name is a missing path.
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(lpFileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  try {
    const std::filesystem::path path = filePath(lpFileName);
    const bool reads = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool writes = (dwDesiredAccess & GENERIC_WRITE) != 0;
    // FILE_APPEND_DATA counts only without GENERIC_WRITE. It then adds O_APPEND, so every write
    // lands at the end of the file.
    const bool appends = !writes && (dwDesiredAccess & FILE_APPEND_DATA) != 0;
    // For example, GENERIC_READ|GENERIC_WRITE gives O_RDWR, FILE_APPEND_DATA alone gives
    // O_WRONLY|O_APPEND, and no access bits give O_RDONLY.
    int flags = (reads && (writes || appends)) ? O_RDWR : (writes || appends) ? O_WRONLY : O_RDONLY;
    if (appends) flags |= O_APPEND;
    int fd = -1;
    bool existed = false;
    switch (dwCreationDisposition) {
      case CREATE_NEW:
        fd = openRetrying(path, flags | O_CREAT | O_EXCL);
        break;
      case CREATE_ALWAYS:
      case OPEN_ALWAYS:
        // Trying O_EXCL first tells a new file from an existing one, which decides the last error
        // that is set on success below.
        fd = openRetrying(path, flags | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
          existed = true;
          // CREATE_ALWAYS truncates the existing file; OPEN_ALWAYS keeps its contents.
          fd = openRetrying(path, flags | (dwCreationDisposition == CREATE_ALWAYS ? O_TRUNC : 0));
        }
        break;
      case OPEN_EXISTING:
        fd = openRetrying(path, flags);
        break;
      case TRUNCATE_EXISTING:
        // Truncation needs GENERIC_WRITE. With only FILE_APPEND_DATA it is refused as well,
        // because `writes` is then false.
        if (!writes) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return INVALID_HANDLE_VALUE;
        }
        fd = openRetrying(path, flags | O_TRUNC);
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
      SetLastError(errorOf(errno, path));
      return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    // Opening a directory read-only succeeds on POSIX. Such a descriptor is closed and refused
    // here, so a file handle never refers to a directory.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // From here the FileObject owns the descriptor.
    HANDLE handle = openHandle(std::make_shared<FileObject>(fd));
    // The last error is set on success too, so after OPEN_ALWAYS or CREATE_ALWAYS a caller can
    // tell from GetLastError whether the file was already there.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                         LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  const std::shared_ptr<FileObject> file =
      transferFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  if (!file) return FALSE;
  // One read only. A shorter count, including 0 at end of file, is success.
  ssize_t got;
  do {
    got = ::read(file->fd(), lpBuffer, nNumberOfBytesToRead);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // EBADF, which read reports for a descriptor opened write-only, becomes ERROR_ACCESS_DENIED;
    // every other failure becomes ERROR_READ_FAULT.
    SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
    return FALSE;
  }
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(got);
  return TRUE;
}

extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  const std::shared_ptr<FileObject> file =
      transferFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  if (!file) return FALSE;
  const char* at = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  // write may accept fewer bytes than asked, so the loop goes on until all are written. For
  // example, 100 bytes may go as 60 and then 40.
  while (done < nNumberOfBytesToWrite) {
    const ssize_t put = ::write(file->fd(), at + done, nNumberOfBytesToWrite - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // On failure the count still reports the bytes written before the error.
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
      SetLastError(error == ENOSPC || error == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // `put` never exceeds the remaining count, so `done` stays at or below nNumberOfBytesToWrite
    // and the cast loses nothing.
    done += static_cast<DWORD>(put);
  }
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE hFile) {
  const std::shared_ptr<FileObject> file = fileOf(hFile);
  if (!file) return FALSE;
  // EBADF and EINVAL become ERROR_ACCESS_DENIED; every other fsync failure, I/O errors included,
  // becomes ERROR_DISK_FULL.
  if (::fsync(file->fd()) != 0) {
    SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL LockFileEx(HANDLE hFile, DWORD dwFlags, DWORD dwReserved,
                           DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh,
                           LPOVERLAPPED lpOverlapped) {
  const std::shared_ptr<FileObject> file = fileOf(hFile);
  if (!file) return FALSE;
  // The start offset comes from the OVERLAPPED structure, so it is required even though the call
  // never completes asynchronously.
  if (lpOverlapped == nullptr || dwReserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const off_t offset = rangeValue(lpOverlapped->Offset, lpOverlapped->OffsetHigh);
  off_t length = rangeValue(nNumberOfBytesToLockLow, nNumberOfBytesToLockHigh);
  // Clamping keeps offset + length within LLONG_MAX, which overlaps relies on. For example, offset
  // 100 with a length of LLONG_MAX becomes LLONG_MAX - 100.
  if (length > LLONG_MAX - offset) length = LLONG_MAX - offset;
  const bool exclusive = (dwFlags & LOCKFILE_EXCLUSIVE_LOCK) != 0;
  try {
    // The handle's lock stays held through a blocking F_OFD_SETLKW, so further lock and unlock
    // calls on this same handle wait with it.
    std::lock_guard guard(file->lock());
    // The handle's own locks conflict with it as well: a lock is not
    // recursive, and waiting for oneself would never end.
    for (const LockedRange& held : file->ranges()) {
      // Shared locks from one handle over the same bytes may coexist. An overlap that involves an
      // exclusive lock fails at once, even without LOCKFILE_FAIL_IMMEDIATELY.
      if (overlaps(held, offset, length) && (held.exclusive || exclusive)) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
      }
    }
    // A zero-length lock takes no host lock, because l_len 0 would mean "to the end of the file",
    // but it is still recorded.
    if (length > 0) {
      struct flock request {};
      request.l_type = exclusive ? F_WRLCK : F_RDLCK;
      request.l_whence = SEEK_SET;
      request.l_start = offset;
      request.l_len = length;
      // F_OFD_SETLKW waits until other handles drop their conflicting locks; F_OFD_SETLK fails at
      // once with EAGAIN or EACCES.
      const int command = (dwFlags & LOCKFILE_FAIL_IMMEDIATELY) != 0 ? F_OFD_SETLK : F_OFD_SETLKW;
      int result;
      do {
        result = ::fcntl(file->fd(), command, &request);
      } while (result != 0 && errno == EINTR);
      if (result != 0) {
        SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION
                     : errno == EBADF                   ? ERROR_ACCESS_DENIED
                                                        : ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
      }
    }
    // The range is recorded only after the host lock has been granted.
    file->ranges().push_back({offset, length, exclusive});
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL UnlockFileEx(HANDLE hFile, DWORD dwReserved, DWORD nNumberOfBytesToUnlockLow,
                             DWORD nNumberOfBytesToUnlockHigh, LPOVERLAPPED lpOverlapped) {
  const std::shared_ptr<FileObject> file = fileOf(hFile);
  if (!file) return FALSE;
  if (lpOverlapped == nullptr || dwReserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const off_t offset = rangeValue(lpOverlapped->Offset, lpOverlapped->OffsetHigh);
  off_t length = rangeValue(nNumberOfBytesToUnlockLow, nNumberOfBytesToUnlockHigh);
  // The length is clamped as in LockFileEx, so a length that was clamped there matches here.
  if (length > LLONG_MAX - offset) length = LLONG_MAX - offset;
  std::lock_guard guard(file->lock());
  std::vector<LockedRange>& ranges = file->ranges();
  for (auto it = ranges.begin(); it != ranges.end(); ++it) {
    // Only the exact offset and length of a lock release it, and only the first matching entry
    // goes; a range locked twice as shared needs two unlocks.
    if (it->offset != offset || it->length != length) continue;
    if (length > 0) {
      struct flock request {};
      request.l_type = F_UNLCK;
      request.l_whence = SEEK_SET;
      request.l_start = offset;
      request.l_len = length;
      ::fcntl(file->fd(), F_OFD_SETLK, &request);
    }
    ranges.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_NOT_LOCKED);
  return FALSE;
}

extern "C" BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::filesystem::path from = filePath(lpExistingFileName);
    const std::filesystem::path to = filePath(lpNewFileName);
    struct stat info {};
    // lstat makes a missing source fail with the source's error rather than the target's. A
    // symbolic link is moved itself, not what it points to.
    if (::lstat(from.c_str(), &info) != 0) {
      SetLastError(errorOf(errno, from));
      return FALSE;
    }
    if ((dwFlags & MOVEFILE_REPLACE_EXISTING) != 0) {
      struct stat target {};
      // stat follows links, so a target that is a directory, or a link to one, is refused.
      if (::stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      // rename replaces an existing target in one step.
      if (::rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(errorOf(errno, to));
        return FALSE;
      }
    } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errorOf(errno, to));
      return FALSE;
    }
    if ((dwFlags & MOVEFILE_WRITE_THROUGH) != 0) {
      // The rename is durable once the folder that holds the new name is.
      const int directory = ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // A failure to open or sync the directory is ignored, and the move still reports success.
      if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
      }
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL DeleteFileA(LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::filesystem::path path = filePath(lpFileName);
    struct stat info {};
    // Directories are refused before unlink. Because lstat does not follow links, a symbolic link
    // to a directory is deleted as a file.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
      SetLastError(errorOf(errno, path));
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL CreateDirectoryA(LPCSTR lpPathName,
                                 LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/) {
  if (lpPathName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::filesystem::path path = filePath(lpPathName);
    // The umask reduces 0777. An existing entry of any kind gives ERROR_ALREADY_EXISTS.
    if (::mkdir(path.c_str(), 0777) != 0) {
      SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errorOf(errno, path));
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
