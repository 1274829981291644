// Files of the host platform layer: opening, reading, writing, byte-range
// locks, renaming and deleting, with the platform's names, flags and error
// codes.  Paths are ANSI Windows paths (see hostPathOf): a drive letter
// other than Z: names the machine state's drive_<letter> directory, which
// exists as soon as a file call names it, as in a Wine prefix.
//
// Known divergence: share modes are accepted and not enforced, so a second
// opening never fails with a sharing violation.  Byte-range locks are
// advisory (they bind LockFileEx callers, not ReadFile and WriteFile).
#pragma once

#include "platform/host/handles.h"
#include "platform/host/security.h"

// Access rights of CreateFileA.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_APPEND_DATA 0x00000004
// Share modes (accepted, not enforced).
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
// Creation dispositions.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
// LockFileEx flags.
#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002
// MoveFileExA flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_FILE_EXISTS 80L
#define ERROR_NOT_LOCKED 158L
#define ERROR_DISK_FULL 112L
#define ERROR_READ_FAULT 30L

// The position of a byte-range lock (the host's calls are synchronous: only
// Offset and OffsetHigh are read).
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// Opens or creates `lpFileName` as `dwCreationDisposition` says.
// OPEN_ALWAYS and CREATE_ALWAYS on an existing file succeed and set
// ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with ERROR_FILE_EXISTS; a
// missing file fails with ERROR_FILE_NOT_FOUND and a missing folder with
// ERROR_PATH_NOT_FOUND.  With FILE_APPEND_DATA but not GENERIC_WRITE, every
// write goes to the end of the file.  INVALID_HANDLE_VALUE on failure.
extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                              DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                              HANDLE hTemplateFile);
// Reads up to `nNumberOfBytesToRead` bytes at the file pointer; at the end
// of the file it succeeds with 0 bytes read.  `lpOverlapped` must be null.
extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                         LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
// Writes all `nNumberOfBytesToWrite` bytes at the file pointer (or at the
// end, see CreateFileA).  `lpOverlapped` must be null.
extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Commits what was written to the disk.
extern "C" BOOL FlushFileBuffers(HANDLE hFile);
// Locks the byte range at `lpOverlapped`'s offset for this handle, shared
// or exclusive, waiting for conflicting locks of other handles (also in
// this process) to go; with LOCKFILE_FAIL_IMMEDIATELY a conflict fails with
// ERROR_LOCK_VIOLATION.  Closing the handle releases its locks.
extern "C" BOOL LockFileEx(HANDLE hFile, DWORD dwFlags, DWORD dwReserved,
                           DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh,
                           LPOVERLAPPED lpOverlapped);
// Releases a range this handle locked, exactly as it was locked;
// ERROR_NOT_LOCKED for any other range.
extern "C" BOOL UnlockFileEx(HANDLE hFile, DWORD dwReserved, DWORD nNumberOfBytesToUnlockLow,
                             DWORD nNumberOfBytesToUnlockHigh, LPOVERLAPPED lpOverlapped);
// Renames a file in one step; an existing target is replaced only with
// MOVEFILE_REPLACE_EXISTING (ERROR_ALREADY_EXISTS otherwise).
extern "C" BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
// Deletes a file; ERROR_FILE_NOT_FOUND when there is none.
extern "C" BOOL DeleteFileA(LPCSTR lpFileName);
// Creates one folder; ERROR_ALREADY_EXISTS when it exists, and
// ERROR_PATH_NOT_FOUND when its parent does not.
extern "C" BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
