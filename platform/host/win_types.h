// Fundamental Windows types, status codes and GUIDs of the host platform
// layer.  Sizes follow the Windows 64-bit data model (LONG and DWORD are 32
// bits, pointers 64), not the LP64 model of the host compiler.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using BOOLEAN = BYTE;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = std::size_t;
using FLOAT = float;
using DOUBLE = double;
using LCID = DWORD;
using LANGID = WORD;
using HRESULT = LONG;
using SCODE = LONG;

// Wide characters are UTF-16 units on both builds.
using WCHAR = char16_t;
using OLECHAR = WCHAR;

using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPBOOL = BOOL*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using HANDLE = void*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Calling-convention and interface-declaration markers: empty on the host.
#define WINAPI
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_FROM_WIN32(x)    \
  (static_cast<HRESULT>(x) <= 0  \
       ? static_cast<HRESULT>(x) \
       : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFFu) | (7u << 16) | 0x80000000u))

// Status codes.  Written as the unsigned literal and converted, so that the
// values are the platform's bit patterns.
#define TESSEL_HR(value) static_cast<HRESULT>(static_cast<DWORD>(value))
#define S_OK TESSEL_HR(0x00000000)
#define S_FALSE TESSEL_HR(0x00000001)
#define E_UNEXPECTED TESSEL_HR(0x8000FFFF)
#define E_NOTIMPL TESSEL_HR(0x80004001)
#define E_NOINTERFACE TESSEL_HR(0x80004002)
#define E_POINTER TESSEL_HR(0x80004003)
#define E_ABORT TESSEL_HR(0x80004004)
#define E_FAIL TESSEL_HR(0x80004005)
#define E_ACCESSDENIED TESSEL_HR(0x80070005)
#define E_HANDLE TESSEL_HR(0x80070006)
#define E_OUTOFMEMORY TESSEL_HR(0x8007000E)
#define E_INVALIDARG TESSEL_HR(0x80070057)
#define CLASS_E_NOAGGREGATION TESSEL_HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE TESSEL_HR(0x80040111)
#define REGDB_E_CLASSNOTREG TESSEL_HR(0x80040154)
#define CO_E_NOTINITIALIZED TESSEL_HR(0x800401F0)

// OLE Automation status codes.
#define DISP_E_UNKNOWNINTERFACE TESSEL_HR(0x80020001)
#define DISP_E_MEMBERNOTFOUND TESSEL_HR(0x80020003)
#define DISP_E_PARAMNOTFOUND TESSEL_HR(0x80020004)
#define DISP_E_TYPEMISMATCH TESSEL_HR(0x80020005)
#define DISP_E_UNKNOWNNAME TESSEL_HR(0x80020006)
#define DISP_E_EXCEPTION TESSEL_HR(0x80020009)
#define DISP_E_OVERFLOW TESSEL_HR(0x8002000A)
#define DISP_E_BADVARTYPE TESSEL_HR(0x80020008)
#define DISP_E_BADINDEX TESSEL_HR(0x8002000B)
#define DISP_E_ARRAYISLOCKED TESSEL_HR(0x8002000D)
#define DISP_E_BADPARAMCOUNT TESSEL_HR(0x8002000E)

// Win32 error codes that the layer's functions report through
// GetLastError.
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_INVALID_FLAGS 1004L

extern "C" DWORD GetLastError();
extern "C" void SetLastError(DWORD error);

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
  return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return IsEqualGUID(a, b);
}
inline bool operator==(REFGUID a, REFGUID b) {
  return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b) {
  return !IsEqualGUID(a, b);
}
