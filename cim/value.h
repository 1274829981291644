// One property, qualifier or key value: a VARIANT owned by a copyable value
// type.  Copies are deep for strings and arrays and share embedded objects,
// which the object manager never changes once stored.
#pragma once

#include <optional>
#include <vector>

#include "common/ascii.h"
#include "common/variant_holder.h"
#include "platform/platform.h"

namespace tessel::cim {

class Value {
 public:
  // VT_EMPTY.
  Value() noexcept;
  // A copy of `variant`; raises a platform-failure error with
  // WBEM_E_TYPE_MISMATCH when its type is none a VARIANT may carry, and with
  // the platform's status when the platform cannot copy it otherwise.
  explicit Value(const VARIANT& variant);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value null();
  static Value fromString(WideView text);
  static Value fromI2(SHORT v);
  static Value fromI4(LONG v);
  static Value fromUI1(BYTE v);
  static Value fromR4(FLOAT v);
  static Value fromR8(DOUBLE v);
  static Value fromBool(bool v);
  // Takes a new reference to `object` (VT_UNKNOWN).
  static Value fromUnknown(IUnknown* object);
  // A one-dimensional VT_ARRAY | VT_BSTR.
  static Value fromStrings(const std::vector<WideString>& items);
  // Takes ownership of `array`, of automation element type `elementType`.
  static Value adoptArray(VARTYPE elementType, SAFEARRAY* array) noexcept;

  const VARIANT& variant() const noexcept { return value_; }
  // The value for a function that reads it through a non-const pointer
  // (IWbemClassObject::Put, VariantCopy's source).
  VARIANT* in() const noexcept { return VariantHolder::inputOf(value_); }
  VARTYPE type() const noexcept { return value_.vt; }
  // True for VT_NULL and VT_EMPTY: the property has no value.
  bool isNull() const noexcept { return value_.vt == VT_NULL || value_.vt == VT_EMPTY; }

  // A copy in `out`, which the caller has initialised or cleared; the
  // platform's status of the copy.
  HRESULT copyTo(VARIANT* out) const noexcept;

  // The string of a VT_BSTR value, embedded NULs kept; nothing for others.
  std::optional<WideString> asString() const;
  // The strings of a VT_ARRAY | VT_BSTR value; nothing for others.
  std::optional<std::vector<WideString>> asStrings() const;

 private:
  VARIANT value_;
};

// Whether two values are equal: the same automation type and the same
// contents; strings compared with or without regard to case; embedded
// objects through their own CompareTo with `compareFlags`.
bool sameValue(const Value& a, const Value& b, bool ignoreCase, LONG compareFlags = 0);

// A new one-dimensional SAFEARRAY of BSTR holding `items`, owned by the
// caller (as GetNames hands out); throws _com_error when out of memory.
SAFEARRAY* newStringArray(const std::vector<WideString>& items);

}  // namespace tessel::cim
