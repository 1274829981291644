// OLE Automation of the host platform layer: BSTR, VARIANT, SAFEARRAY and
// IDispatch, with the platform's layouts, constants and behaviour.
#pragma once

#include "platform/host/com_base.h"

// A BSTR points at its first character; the 32-bit byte length is stored just
// before it and a NUL unit follows the text.  Embedded NULs are kept.
using BSTR = OLECHAR*;
using VARIANT_BOOL = SHORT;
using VARTYPE = USHORT;
using DATE = double;
using DISPID = LONG;

// VARIANT_TRUE has all bits set, not 1, so a VARIANT_BOOL holding 1 does not equal VARIANT_TRUE;
// test a value for truth against VARIANT_FALSE.
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// The low 12 bits (VT_TYPEMASK) hold the base type, and VT_VECTOR, VT_ARRAY and VT_BYREF are flags
// or'ed above them: VT_ARRAY | VT_I4 is 0x2003, and masking it with VT_TYPEMASK gives VT_I4 (3)
// back.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_RECORD = 36,
  VT_CLSID = 72,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_TYPEMASK = 0x0FFF,
};

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

struct IDispatch;

// One dimension of cElements elements whose first index is lLbound, so its indices run from
// lLbound to lLbound + cElements - 1; {3, 1} allows 1, 2 and 3.
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// rgsabound is declared with one entry, but an array of cDims dimensions carries cDims bounds
// there, so an array of more than one dimension takes more memory than sizeof(SAFEARRAY).
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

// Flags for fFeatures; FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH and FADF_VARIANT name the kind of
// element that the array holds.
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_HAVEVARTYPE 0x0080

// The VARIANT: a 16-bit type tag, three reserved words and the value.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  // vt tells which member of the union is live; record, two pointers, is the largest member, so
  // the union takes the space of two pointers.
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    PVOID byref;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } record;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

#define V_VT(v) ((v)->vt)
// Both tests give the flag bit itself, not 1: for VT_ARRAY | VT_I4 V_ISARRAY yields 0x2000.
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)

// cArgs counts every entry of rgvarg; cNamedArgs of them are named, with their identifiers in
// rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, this routine fills in the structure's other fields on request.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

#define DISPID_VALUE 0
// The DISPATCH_ values are bits and may be combined in Invoke's wFlags: DISPATCH_METHOD |
// DISPATCH_PROPERTYGET is 3.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                  LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                           EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  // The destructor is protected and not virtual, so no caller can delete an object through an
  // IDispatch pointer; it goes through IUnknown's reference count.
  ~IDispatch() = default;
};

// BSTR.
extern "C" BSTR SysAllocString(const OLECHAR* psz);
// SysAllocStringLen counts OLECHAR units and SysAllocStringByteLen counts bytes; SysStringLen and
// SysStringByteLen read the length back in those same two units.
extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
extern "C" BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
extern "C" UINT SysStringLen(BSTR pbstr);
extern "C" UINT SysStringByteLen(BSTR bstr);
extern "C" void SysFreeString(BSTR bstrString);

// VARIANT.
extern "C" void VariantInit(VARIANTARG* pvarg);
// VariantClear and VariantCopy release what the destination holds, so pass them only a VARIANT
// that VariantInit has set up or that holds a value.
extern "C" HRESULT VariantClear(VARIANTARG* pvarg);
// The source is not changed; it is declared without const as on the platform.
extern "C" HRESULT VariantCopy(VARIANTARG* pvargDest, VARIANTARG* pvargSrc);
extern "C" HRESULT VariantChangeType(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, USHORT wFlags,
                                     VARTYPE vt);
extern "C" HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, LCID lcid,
                                       USHORT wFlags, VARTYPE vt);

// SAFEARRAY.
extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
// SafeArrayCreateVector makes an array of one dimension; SafeArrayCreate reads cDims bounds from
// rgsabound.
extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* psa);
extern "C" UINT SafeArrayGetDim(SAFEARRAY* psa);
extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* psa);
extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// rgIndices holds one index for each dimension of the array.
extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
extern "C" HRESULT SafeArrayLock(SAFEARRAY* psa);
extern "C" HRESULT SafeArrayUnlock(SAFEARRAY* psa);
extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
extern "C" HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
