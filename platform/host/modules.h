// Modules of the host platform layer: the running program's name, dynamic
// libraries, resources and message formatting.
//
// Paths are Windows-style as on the platform.  The host's file system is
// drive Z: (Z:\work\x is /work/x), as Wine shows it; any other drive letter
// is a folder of the machine's state directory (C:\x is
// <state>/drive_c/x).  Both separators are accepted, doubled ones are read
// as one.
//
// A library name ending in ".dll" (a name without extension gets ".dll", as
// on the platform) is the shared object of the same name with ".so" in its
// place: LoadLibraryA("C:\\Tessel\\ci\\msg.dll") loads
// <state>/drive_c/Tessel/ci/msg.so.  A name without a directory is looked
// for beside the program, then in the current directory, then where the
// dynamic loader looks.
//
// Resources travel in an ELF section of the module (see
// platform/host/resource_section.h); FindResourceA and the message tables of
// FormatMessageA read it from the module's file, so a program's resources
// are found both in the running program and in its file loaded as data.
#pragma once

#include <cstdarg>

#include "platform/host/handles.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;
using FARPROC = INT_PTR (*)();

#define MAX_PATH 260

// LoadLibraryExA's flags.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

// Resource identifiers, types and languages.
#define MAKEINTRESOURCEA(id) \
  (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))))
#define IS_INTRESOURCE(value) ((reinterpret_cast<ULONG_PTR>(value) >> 16) == 0)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define MAKELANGID(primary, sub) \
  (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))

// FormatMessageA's flags.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L

// Copies the Windows-style full path of `hModule` (null: the running
// program) into `lpFilename`, truncated to `nSize` characters with its NUL,
// and returns the characters copied without the NUL; a truncated copy
// returns `nSize` and sets ERROR_INSUFFICIENT_BUFFER.
extern "C" DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// The running program for a null name, or a library this process has
// loaded by that name; null (ERROR_MOD_NOT_FOUND) otherwise.  Adds no
// reference.
extern "C" HMODULE GetModuleHandleA(LPCSTR lpModuleName);

// GetModuleHandleExA flags: `lpModuleName` is an address inside the module,
// and no reference is added.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: the loaded module (program or
// library) that holds the address `lpModuleName`, with a reference added
// unless GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT; otherwise as
// GetModuleHandleA.  FALSE with ERROR_MOD_NOT_FOUND when no module holds it.
extern "C" BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);

// Loads the library `lpLibFileName` (see above for names), or adds a
// reference to it when it is loaded already; null with ERROR_MOD_NOT_FOUND
// when there is no such file and ERROR_BAD_EXE_FORMAT when it cannot be
// loaded.
extern "C" HMODULE LoadLibraryA(LPCSTR lpLibFileName);

// As LoadLibraryA; with LOAD_LIBRARY_AS_DATAFILE (or _EXCLUSIVE, or
// LOAD_LIBRARY_AS_IMAGE_RESOURCE) the file is only opened for its
// resources, runs no code and may be a program.  With
// LOAD_LIBRARY_SEARCH_APPLICATION_DIR and/or LOAD_LIBRARY_SEARCH_SYSTEM32 a
// bare name is looked for only beside the program and/or in the system
// directory (C:\windows\system32), never in the current directory.
extern "C" HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);

// Gives up one reference to a loaded library, unloading it at the last.
extern "C" BOOL FreeLibrary(HMODULE hLibModule);

// The exported function or variable `lpProcName` of the library; null with
// ERROR_PROC_NOT_FOUND when it has none.
extern "C" FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// The resource of type `lpType` and name `lpName` (integer identifiers,
// MAKEINTRESOURCEA), neutral language first; null with
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND, or with
// ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources at all.
extern "C" HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// As FindResourceA for the language `wLanguage` exactly.
extern "C" HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
// The resource's data, valid while its module is loaded.
extern "C" HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
extern "C" LPVOID LockResource(HGLOBAL hResData);
// The size of the resource's data in bytes.
extern "C" DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

// Copies string `uID` (its low word) of the string table of `hInstance`
// into `lpBuffer` in the ANSI code page, cut to `cchBufferMax` - 1 bytes and
// ended by a NUL, and returns the bytes copied without the NUL; 0 (with an
// empty buffer) when the module has no such string or it is empty, -1 when
// `cchBufferMax` is 0.
extern "C" int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// Formats message `dwMessageId` of the message table of `lpSource` (with
// FORMAT_MESSAGE_FROM_HMODULE) or the text `lpSource` (with
// FORMAT_MESSAGE_FROM_STRING) into `lpBuffer`, replacing the inserts %1 to
// %99 (with an optional !printf format!, "s" by default) by the
// pointer-sized values of `Arguments` (an array with
// FORMAT_MESSAGE_ARGUMENT_ARRAY) and the escapes %n, %r, %t, %0, %%, "% ",
// "%." and "%!"; with FORMAT_MESSAGE_IGNORE_INSERTS only %n, %r, %t and %0
// are expanded and every other '%' sequence is copied as it stands.  The
// text's line breaks (CR LF, CR or LF) are written as CR LF, or as a space
// when the low byte of `dwFlags` is FORMAT_MESSAGE_MAX_WIDTH_MASK; other
// widths do not wrap lines.  Returns the characters written without the
// NUL; 0 with ERROR_MR_MID_NOT_FOUND for an identifier the table lacks, the
// error of FindResourceA for a module without a message table,
// ERROR_INVALID_PARAMETER for a text ending in a lone '%' or an insert
// without an argument, ERROR_NO_WORK_DONE (235) when the result is empty and
// ERROR_INSUFFICIENT_BUFFER when `nSize` is too small.
// FORMAT_MESSAGE_ALLOCATE_BUFFER and FORMAT_MESSAGE_FROM_SYSTEM are not
// offered on the host.
extern "C" DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                                va_list* Arguments);
