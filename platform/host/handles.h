// Kernel-object handles of the host platform layer.  Events, mutexes,
// threads and event-log handles all live in one process-wide handle table,
// so CloseHandle, DuplicateHandle and WaitForSingleObject work on any
// kernel object, whatever created it.
#pragma once

#include "platform/host/win_types.h"

using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using LPHANDLE = HANDLE*;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// Win32 error codes of the kernel-object functions.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_HANDLE_EOF 38L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_NOT_OWNER 288L

// Wait results and the unbounded timeout.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

// Access rights shared by every kernel object.
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L

// DuplicateHandle options.
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

// The pseudo handle of the calling process; it needs no closing.
extern "C" HANDLE GetCurrentProcess();
extern "C" DWORD GetCurrentProcessId();

// Closes `hObject`; the object goes when its last handle (and, for a thread,
// the thread itself) is gone.  Fails with ERROR_INVALID_HANDLE for a handle
// that is not open.
extern "C" BOOL CloseHandle(HANDLE hObject);

// Opens a second handle to the object of `hSourceHandle`; only the current
// process is known as source and target.  With DUPLICATE_CLOSE_SOURCE the
// source handle is closed as well.
extern "C" BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);

// Waits until the object is signalled or `dwMilliseconds` have passed:
// WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner ended without releasing
// it; the caller now owns it), WAIT_TIMEOUT, or WAIT_FAILED with the reason
// in GetLastError.
extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// The number of handles the process has open.
extern "C" BOOL GetProcessHandleCount(HANDLE hProcess, PDWORD pdwHandleCount);
