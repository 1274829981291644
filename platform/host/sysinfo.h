// The computer's name, as the host layer reports it: the NetBIOS form that
// Windows reports, derived from the host name.
#pragma once

#include "platform/host/win_types.h"

using LPDWORD = DWORD*;

#define MAX_COMPUTERNAME_LENGTH 15
#define ERROR_BUFFER_OVERFLOW 111L

// Copies the computer's NetBIOS name (the host name up to its first dot,
// upper-cased, at most MAX_COMPUTERNAME_LENGTH characters) and its NUL into
// `lpBuffer` and sets `*nSize` to the name's length; when `*nSize` cannot hold
// the name and its NUL, fails with ERROR_BUFFER_OVERFLOW and sets `*nSize` to
// the size needed, NUL included.
extern "C" BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
// The wide form of GetComputerNameA, with sizes counted in WCHARs.
extern "C" BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

// Copies the Windows directory, "C:\windows" (the folder drive_c/windows of
// the machine state), and its NUL into `lpBuffer` and returns its length;
// when `uSize` cannot hold it and its NUL, copies nothing and returns the
// size needed, NUL included (11), as Wine does.
extern "C" UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
