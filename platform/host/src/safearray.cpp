// SAFEARRAY of the host platform layer.  The descriptor has the platform's
// layout: its bounds are stored last dimension first, the first index of an
// element varies fastest, and the element type sits in the four bytes before
// the descriptor, where SafeArrayGetVartype reads it.  Elements of BSTR,
// VARIANT and interface types are owned by the array: stored and fetched as
// copies (with AddRef for interfaces) and released when the array goes.
#include <cstdlib>
#include <cstring>

#include "platform/host/oleauto.h"

namespace {

// Room before the descriptor, as on the platform: an interface ID slot whose
// last four bytes hold the element type.
constexpr std::size_t kPrefix = 16;
constexpr std::size_t kMaxDataBytes = std::size_t{1} << 40;
// Feature bit the platform sets on vectors, whose data follows the descriptor
// in the same allocation.
constexpr USHORT kCreatedAsVector = 0x2000;

std::size_t descriptorSize(UINT dims) {
  return offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
}

// Element size for the types an array may hold; 0 for the others.
ULONG elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return 8;
    case VT_DECIMAL:
      return 16;
    case VT_VARIANT:
      return static_cast<ULONG>(sizeof(VARIANT));
    default:
      return 0;
  }
}

USHORT featuresFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_UNKNOWN | FADF_HAVEIID;
    case VT_DISPATCH:
      return FADF_DISPATCH | FADF_HAVEIID;
    case VT_VARIANT:
      return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
      return FADF_HAVEVARTYPE;
  }
}

char* blockOf(SAFEARRAY* psa) {
  return reinterpret_cast<char*>(psa) - kPrefix;
}

void storeVartype(SAFEARRAY* psa, VARTYPE vt) {
  const DWORD stored = vt;
  std::memcpy(reinterpret_cast<char*>(psa) - sizeof stored, &stored, sizeof stored);
}

VARTYPE loadVartype(SAFEARRAY* psa) {
  DWORD stored = 0;
  std::memcpy(&stored, reinterpret_cast<char*>(psa) - sizeof stored, sizeof stored);
  return static_cast<VARTYPE>(stored);
}

// Element count of the whole array, or false when it does not fit.
bool elementCount(const SAFEARRAY* psa, std::size_t* count) {
  std::size_t total = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    if (__builtin_mul_overflow(total, std::size_t{psa->rgsabound[d].cElements}, &total)) {
      return false;
    }
  }
  *count = total;
  return true;
}

bool dataBytes(const SAFEARRAY* psa, std::size_t* bytes) {
  std::size_t count = 0;
  if (!elementCount(psa, &count)) return false;
  if (__builtin_mul_overflow(count, std::size_t{psa->cbElements}, bytes)) return false;
  return *bytes <= kMaxDataBytes;
}

// Allocates a descriptor (and, for a vector, the data right after it) with
// the bounds given first dimension first.
SAFEARRAY* allocateDescriptor(VARTYPE vt, UINT dims, std::size_t extra) {
  auto* block = static_cast<char*>(std::calloc(1, kPrefix + descriptorSize(dims) + extra));
  if (block == nullptr) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(dims);
  psa->fFeatures = featuresFor(vt);
  psa->cbElements = elementSize(vt);
  storeVartype(psa, vt);
  return psa;
}

void releaseElements(SAFEARRAY* psa) {
  std::size_t count = 0;
  if (psa->pvData == nullptr || !elementCount(psa, &count)) return;
  if (psa->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(psa->pvData);
    for (std::size_t i = 0; i < count; ++i) SysFreeString(items[i]);
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* items = static_cast<IUnknown**>(psa->pvData);
    for (std::size_t i = 0; i < count; ++i) {
      if (items[i] != nullptr) items[i]->Release();
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(psa->pvData);
    for (std::size_t i = 0; i < count; ++i) VariantClear(&items[i]);
  }
}

// Address of the element at rgIndices (first dimension first), or null when
// an index lies outside its bounds.
void* elementAddress(SAFEARRAY* psa, const LONG* rgIndices) {
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - i];
    const long long position = static_cast<long long>(rgIndices[i]) - bound.lLbound;
    if (position < 0 || position >= static_cast<long long>(bound.cElements)) return nullptr;
    offset += static_cast<std::size_t>(position) * stride;
    stride *= bound.cElements;
  }
  return static_cast<char*>(psa->pvData) + offset * psa->cbElements;
}

// Copies one element from `from` (array storage) into `to` (caller storage),
// or the other way round when storing; owned types are duplicated.
HRESULT copyElementOut(const SAFEARRAY* psa, const void* from, void* to) {
  if (psa->fFeatures & FADF_BSTR) {
    const BSTR source = *static_cast<const BSTR*>(from);
    BSTR copy = source == nullptr ? nullptr
                                  : SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source),
                                                          SysStringByteLen(source));
    if (source != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(to) = copy;
    return S_OK;
  }
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* item = *static_cast<IUnknown* const*>(from);
    if (item != nullptr) item->AddRef();
    *static_cast<IUnknown**>(to) = item;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    return VariantCopy(static_cast<VARIANT*>(to),
                       const_cast<VARIANT*>(static_cast<const VARIANT*>(from)));
  }
  std::memcpy(to, from, psa->cbElements);
  return S_OK;
}

HRESULT storeElement(const SAFEARRAY* psa, void* slot, void* pv) {
  if (psa->fFeatures & FADF_BSTR) {
    const auto source = static_cast<BSTR>(pv);
    BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
    if (copy == nullptr) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(slot));
    *static_cast<BSTR*>(slot) = copy;
    return S_OK;
  }
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* item = static_cast<IUnknown*>(pv);
    if (item != nullptr) item->AddRef();
    IUnknown* old = *static_cast<IUnknown**>(slot);
    *static_cast<IUnknown**>(slot) = item;
    if (old != nullptr) old->Release();
    return S_OK;
  }
  if (pv == nullptr) return E_INVALIDARG;
  if (psa->fFeatures & FADF_VARIANT) {
    return VariantCopy(static_cast<VARIANT*>(slot), static_cast<VARIANT*>(pv));
  }
  std::memcpy(slot, pv, psa->cbElements);
  return S_OK;
}

HRESULT checkedBound(SAFEARRAY* psa, UINT nDim, LONG* out, const SAFEARRAYBOUND** bound) {
  if (psa == nullptr || out == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *bound = &psa->rgsabound[psa->cDims - nDim];
  return S_OK;
}

}  // namespace

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr || elementSize(vt) == 0) {
    return nullptr;
  }
  SAFEARRAY* psa = allocateDescriptor(vt, cDims, 0);
  if (psa == nullptr) return nullptr;
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = rgsabound[d];
  std::size_t bytes = 0;
  if (!dataBytes(psa, &bytes) || (psa->pvData = std::calloc(1, bytes ? bytes : 1)) == nullptr) {
    std::free(blockOf(psa));
    return nullptr;
  }
  return psa;
}

extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  const ULONG size = elementSize(vt);
  if (size == 0) return nullptr;
  const std::size_t bytes = std::size_t{cElements} * size;
  if (bytes > kMaxDataBytes) return nullptr;
  SAFEARRAY* psa = allocateDescriptor(vt, 1, bytes);
  if (psa == nullptr) return nullptr;
  psa->fFeatures |= kCreatedAsVector;
  psa->rgsabound[0] = {cElements, lLbound};
  psa->pvData = reinterpret_cast<char*>(psa) + descriptorSize(1);
  return psa;
}

// Releases the elements and the array; refused while the array is locked.
extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  releaseElements(psa);
  if (!(psa->fFeatures & kCreatedAsVector)) std::free(psa->pvData);
  std::free(blockOf(psa));
  return S_OK;
}

extern "C" UINT SafeArrayGetDim(SAFEARRAY* psa) {
  return psa == nullptr ? 0 : psa->cDims;
}

extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
  return psa == nullptr ? 0 : psa->cbElements;
}

extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *pvt = loadVartype(psa);
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

// nDim counts from 1 for the first dimension, as the caller indexes it.
extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  const SAFEARRAYBOUND* bound = nullptr;
  const HRESULT hr = checkedBound(psa, nDim, plLbound, &bound);
  if (SUCCEEDED(hr)) *plLbound = bound->lLbound;
  return hr;
}

extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  const SAFEARRAYBOUND* bound = nullptr;
  const HRESULT hr = checkedBound(psa, nDim, plUbound, &bound);
  if (SUCCEEDED(hr)) {
    *plUbound = static_cast<LONG>(static_cast<long long>(bound->lLbound) + bound->cElements - 1);
  }
  return hr;
}

extern "C" HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks >= 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

extern "C" HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Copies the element into *pv; BSTRs and VARIANTs are duplicated and
// interfaces AddRef'd, so the caller owns what it receives.
extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* slot = elementAddress(psa, rgIndices);
  if (slot == nullptr) return DISP_E_BADINDEX;
  SafeArrayLock(psa);
  const HRESULT hr = copyElementOut(psa, slot, pv);
  SafeArrayUnlock(psa);
  return hr;
}

// Stores a copy of pv: for BSTR and interface arrays pv is the BSTR or the
// interface pointer itself, otherwise it points at the value.
extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  void* slot = elementAddress(psa, rgIndices);
  if (slot == nullptr) return DISP_E_BADINDEX;
  SafeArrayLock(psa);
  const HRESULT hr = storeElement(psa, slot, pv);
  SafeArrayUnlock(psa);
  return hr;
}

extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  if (SUCCEEDED(hr)) *ppvData = psa->pvData;
  return hr;
}

extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  return SafeArrayUnlock(psa);
}

// Deep copy with the same type, bounds and element values; the copy is
// unlocked.  A null source succeeds and leaves *ppsaOut as it was.
extern "C" HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  if (psa == nullptr) return S_OK;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) return E_INVALIDARG;
  SAFEARRAY* copy = allocateDescriptor(vt, psa->cDims, 0);
  if (copy == nullptr) return E_OUTOFMEMORY;
  copy->fFeatures = static_cast<USHORT>(
      psa->fFeatures & ~(kCreatedAsVector | FADF_STATIC | FADF_AUTO | FADF_EMBEDDED));
  copy->cbElements = psa->cbElements;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  std::size_t bytes = 0;
  std::size_t count = 0;
  if (!dataBytes(copy, &bytes) || !elementCount(copy, &count) ||
      (copy->pvData = std::calloc(1, bytes ? bytes : 1)) == nullptr) {
    std::free(blockOf(copy));
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * psa->cbElements;
    const HRESULT hr = copyElementOut(psa, static_cast<char*>(psa->pvData) + at,
                                      static_cast<char*>(copy->pvData) + at);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
