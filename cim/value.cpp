// Values: construction, copies, and comparison.
#include "cim/value.h"

#include <cstring>
#include <utility>

#include "cim/status.h"
#include "common/com_ptr.h"
#include "common/errors.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"

namespace tessel::cim {

Value::Value() noexcept {
  // VariantInit sets VT_EMPTY, so a default Value is null and its destructor's VariantClear has
  // nothing to free.
  VariantInit(&value_);
}

// Delegating first leaves value_ initialised, as VariantCopy clears its destination before
// copying.
Value::Value(const VARIANT& variant) : Value() {
  const HRESULT hr = VariantCopy(&value_, VariantHolder::inputOf(variant));
  // A type that no VARIANT may carry is no value of any CIM type either.
  if (hr == DISP_E_BADVARTYPE) throwPlatformFailure(status(WBEM_E_TYPE_MISMATCH));
  // Any other failure, such as running out of memory, raises the platform's own status.
  throwIfFailed(hr);
}

// Copying goes through VariantCopy, so strings and arrays are duplicated and embedded objects gain
// a reference.
Value::Value(const Value& other) : Value(other.value_) {}

Value::Value(Value&& other) noexcept : value_(other.value_) {
  // The source is reset to VT_EMPTY so its destructor does not free what was taken.
  VariantInit(&other.value_);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying before touching *this means a throwing copy leaves this value unchanged.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // The old contents are freed before the bits are taken over; the self check keeps a value from
    // freeing what it then takes.
    VariantClear(&value_);
    value_ = other.value_;
    VariantInit(&other.value_);
  }
  return *this;
}

Value::~Value() {
  VariantClear(&value_);
}

Value Value::null() {
  Value v;
  v.value_.vt = VT_NULL;
  return v;
}

Value Value::fromString(WideView text) {
  // The length is passed explicitly, so embedded NULs are kept.
  BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (bstr == nullptr) throwPlatformFailure(E_OUTOFMEMORY);
  Value v;
  v.value_.vt = VT_BSTR;
  v.value_.bstrVal = bstr;
  return v;
}

Value Value::fromI2(SHORT x) {
  Value v;
  v.value_.vt = VT_I2;
  v.value_.iVal = x;
  return v;
}

Value Value::fromI4(LONG x) {
  Value v;
  v.value_.vt = VT_I4;
  v.value_.lVal = x;
  return v;
}

Value Value::fromUI1(BYTE x) {
  Value v;
  v.value_.vt = VT_UI1;
  v.value_.bVal = x;
  return v;
}

Value Value::fromR4(FLOAT x) {
  Value v;
  v.value_.vt = VT_R4;
  v.value_.fltVal = x;
  return v;
}

Value Value::fromR8(DOUBLE x) {
  Value v;
  v.value_.vt = VT_R8;
  v.value_.dblVal = x;
  return v;
}

Value Value::fromBool(bool x) {
  Value v;
  v.value_.vt = VT_BOOL;
  v.value_.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Value Value::fromUnknown(IUnknown* object) {
  Value v;
  v.value_.vt = VT_UNKNOWN;
  v.value_.punkVal = object;
  // The AddRef balances the Release that VariantClear makes when the value goes.
  if (object != nullptr) object->AddRef();
  return v;
}

SAFEARRAY* newStringArray(const std::vector<WideString>& items) {
  // UniqueSafeArray and UniqueBstr free what was allocated if a later step throws.
  UniqueSafeArray array(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size())));
  if (!array) throwPlatformFailure(E_OUTOFMEMORY);
  for (std::size_t i = 0; i < items.size(); ++i) {
    UniqueBstr item(SysAllocStringLen(items[i].data(), static_cast<UINT>(items[i].size())));
    if (!item) throwPlatformFailure(E_OUTOFMEMORY);
    LONG index = static_cast<LONG>(i);
    // SafeArrayPutElement stores its own copy of a BSTR, so item is still freed at the end of each
    // pass.
    throwIfFailed(SafeArrayPutElement(array.get(), &index, item.get()));
  }
  return array.release();
}

Value Value::fromStrings(const std::vector<WideString>& items) {
  return adoptArray(VT_BSTR, newStringArray(items));
}

Value Value::adoptArray(VARTYPE elementType, SAFEARRAY* array) noexcept {
  Value v;
  // VT_BSTR (8) combined with VT_ARRAY (0x2000) gives 0x2008.
  v.value_.vt = static_cast<VARTYPE>(elementType | VT_ARRAY);
  v.value_.parray = array;
  return v;
}

HRESULT Value::copyTo(VARIANT* out) const noexcept {
  return VariantCopy(out, in());
}

std::optional<WideString> Value::asString() const {
  if (value_.vt != VT_BSTR) return std::nullopt;
  // A null BSTR counts as the empty string.
  if (value_.bstrVal == nullptr) return WideString();
  return WideString(value_.bstrVal, SysStringLen(value_.bstrVal));
}

std::optional<std::vector<WideString>> Value::asStrings() const {
  if (value_.vt != (VT_ARRAY | VT_BSTR) || value_.parray == nullptr) return std::nullopt;
  LONG lower = 0;
  // For an empty array the upper bound is one below the lower, so the loop runs zero times and
  // yields an empty vector.
  LONG upper = -1;
  throwIfFailed(SafeArrayGetLBound(value_.parray, 1, &lower));
  throwIfFailed(SafeArrayGetUBound(value_.parray, 1, &upper));
  std::vector<WideString> items;
  for (LONG i = lower; i <= upper; ++i) {
    UniqueBstr item;
    // SafeArrayGetElement hands out a new BSTR copy, which item frees at the end of the pass.
    throwIfFailed(SafeArrayGetElement(value_.parray, &i, item.put()));
    items.emplace_back(item.get() == nullptr ? WideString()
                                             : WideString(item.get(), SysStringLen(item.get())));
  }
  return items;
}

namespace {

bool sameBstr(BSTR a, BSTR b, bool ignoreCase) {
  // A null BSTR reads as an empty view, so null and "" compare equal.
  const WideView x = a == nullptr ? WideView() : WideView(a, SysStringLen(a));
  const WideView y = b == nullptr ? WideView() : WideView(b, SysStringLen(b));
  return ignoreCase ? equalsIgnoreCase(x, y) : x == y;
}

bool sameObject(IUnknown* a, IUnknown* b, LONG compareFlags) {
  // Identical pointers, including two nulls, are equal; a single null is not.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  ComPtr<IWbemClassObject> x;
  ComPtr<IWbemClassObject> y;
  // Objects without IWbemClassObject compare unequal unless they are the same pointer.
  if (FAILED(a->QueryInterface(IID_IWbemClassObject, x.putVoid())) ||
      FAILED(b->QueryInterface(IID_IWbemClassObject, y.putVoid()))) {
    return false;
  }
  return x->CompareTo(compareFlags, y.get()) == status(WBEM_S_SAME);
}

bool sameArray(VARTYPE elementType, SAFEARRAY* a, SAFEARRAY* b, bool ignoreCase,
               LONG compareFlags) {
  if (a == nullptr || b == nullptr) return a == b;
  LONG la = 0, ua = -1, lb = 0, ub = -1;
  if (FAILED(SafeArrayGetLBound(a, 1, &la)) || FAILED(SafeArrayGetUBound(a, 1, &ua)) ||
      FAILED(SafeArrayGetLBound(b, 1, &lb)) || FAILED(SafeArrayGetUBound(b, 1, &ub))) {
    return false;
  }
  // Only the element counts must match: bounds 0..2 and 1..3 both give 3 elements and pass.
  if (ua - la != ub - lb) return false;
  const UINT size = SafeArrayGetElemsize(a);
  if (size != SafeArrayGetElemsize(b)) return false;
  void* da = nullptr;
  void* db = nullptr;
  if (FAILED(SafeArrayAccessData(a, &da))) return false;
  if (FAILED(SafeArrayAccessData(b, &db))) {
    SafeArrayUnaccessData(a);
    return false;
  }
  bool same = true;
  const auto count = static_cast<std::size_t>(ua - la + 1);
  // The loop stops at the first differing element.
  for (std::size_t i = 0; i < count && same; ++i) {
    const char* ea = static_cast<const char*>(da) + i * size;
    const char* eb = static_cast<const char*>(db) + i * size;
    switch (elementType) {
      case VT_BSTR:
        same = sameBstr(*reinterpret_cast<BSTR const*>(ea), *reinterpret_cast<BSTR const*>(eb),
                        ignoreCase);
        break;
      case VT_UNKNOWN:
        same = sameObject(*reinterpret_cast<IUnknown* const*>(ea),
                          *reinterpret_cast<IUnknown* const*>(eb), compareFlags);
        break;
      // VARIANT elements are copied into Values and compared recursively with the same flags.
      case VT_VARIANT:
        same = sameValue(Value(*reinterpret_cast<const VARIANT*>(ea)),
                         Value(*reinterpret_cast<const VARIANT*>(eb)), ignoreCase, compareFlags);
        break;
      default:
        // Other element types compare their raw bytes.
        same = std::memcmp(ea, eb, size) == 0;
        break;
    }
  }
  SafeArrayUnaccessData(b);
  SafeArrayUnaccessData(a);
  return same;
}

}  // namespace

bool sameValue(const Value& a, const Value& b, bool ignoreCase, LONG compareFlags) {
  const VARIANT& x = a.variant();
  const VARIANT& y = b.variant();
  // Two values that are each VT_NULL or VT_EMPTY are equal, checked before the types, so VT_NULL
  // matches VT_EMPTY.
  if (a.isNull() && b.isNull()) return true;
  if (x.vt != y.vt) return false;
  if ((x.vt & VT_ARRAY) != 0) {
    return sameArray(static_cast<VARTYPE>(x.vt & ~VT_ARRAY), x.parray, y.parray, ignoreCase,
                     compareFlags);
  }
  switch (x.vt) {
    case VT_I2:
      return x.iVal == y.iVal;
    case VT_I4:
      return x.lVal == y.lVal;
    case VT_UI1:
      return x.bVal == y.bVal;
    case VT_R4:
      return x.fltVal == y.fltVal;
    case VT_R8:
      return x.dblVal == y.dblVal;
    case VT_BOOL:
      // Any non-zero VARIANT_BOOL is true, so two different true encodings compare equal.
      return (x.boolVal != 0) == (y.boolVal != 0);
    case VT_BSTR:
      return sameBstr(x.bstrVal, y.bstrVal, ignoreCase);
    case VT_UNKNOWN:
    // VT_DISPATCH shares the punkVal member and is compared as an object.
    case VT_DISPATCH:
      return sameObject(x.punkVal, y.punkVal, compareFlags);
    case VT_I8:
    case VT_UI8:
      // llVal shares its bytes with ullVal, so both 64-bit types compare by bit pattern.
      return x.llVal == y.llVal;
    default:
      // Any other scalar type compares the whole VARIANT byte for byte.
      return std::memcmp(&x, &y, sizeof x) == 0;
  }
}

}  // namespace tessel::cim
