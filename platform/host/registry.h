// The registry of the host platform layer: the ANSI registry functions over
// a persistent hive file (machineStateDirectory()/registry.reg, in the .reg
// export text format).  HKEY_CLASSES_ROOT is the view of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes, as on a machine without per-user
// classes.  Several threads and processes may use the hive at once: each
// change is made under a lock file and lands by an atomic rename, and a
// process reads the file again whenever another one has replaced it.
#pragma once

#include "platform/host/security.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// Access rights of key handles.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F

// RegCreateKeyExA's options and dispositions.
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// Status codes of the registry functions (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE and ERROR_INVALID_PARAMETER come
// with the handles).
#define ERROR_BAD_PATHNAME 161L
#define ERROR_MORE_DATA 234L
#define ERROR_NOACCESS 998L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_KEY_DELETED 1018L

// Opens `lpSubKey` under `hKey`, creating it and every missing key above it,
// with all access: ERROR_SUCCESS and the new handle in `*phkResult`.  A null
// or empty `lpSubKey` hands a predefined key back as it is and gives any
// other key a new handle of its own.
extern "C" LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

// As RegCreateKeyA with the access `samDesired`, and `*lpdwDisposition`
// (when given) set to REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.  A
// subkey that starts with a backslash fails with ERROR_BAD_PATHNAME.
extern "C" LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                   DWORD dwOptions, REGSAM samDesired,
                                   const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                   LPDWORD lpdwDisposition);

// Opens the existing key `lpSubKey` under `hKey` with the access
// `samDesired`: ERROR_FILE_NOT_FOUND when it does not exist.
extern "C" LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                 PHKEY phkResult);

// Closes a handle of RegCreateKey(Ex)A or RegOpenKeyExA; closing a
// predefined key succeeds and does nothing.
extern "C" LSTATUS RegCloseKey(HKEY hKey);

// Sets the value `lpValueName` (null or empty: the key's default value) to
// `cbData` bytes of type `dwType`.  For the string types a terminating NUL
// that the count left out but that follows the data is stored with it, as
// the platform does.
extern "C" LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                  const BYTE* lpData, DWORD cbData);

// Reads the value `lpValueName`: its type into `*lpType`, its size into
// `*lpcbData` and, when `lpData` is given, its bytes.  ERROR_MORE_DATA (with
// the size needed) when the buffer is too small, ERROR_FILE_NOT_FOUND when
// the value does not exist.  A string stored without its NUL gets one after
// the data when the buffer has room; the size returned does not count it.
extern "C" LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Removes the key `lpSubKey` under `hKey` with its values; refuses a key
// that has subkeys with ERROR_ACCESS_DENIED.
extern "C" LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);

// Removes the value `lpValueName` of `hKey` (null or empty: the default
// value).
extern "C" LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
