// The table of CIM types with their keywords and automation types, and the
// type and range checks of Put.
#include "cim/cim_types.h"

#include "cim/status.h"

namespace tessel::cim {

namespace {

// One row of the type table: a base CIM type, its MOF keyword, and the automation type that
// carries its scalar values. Arrays of that type use the same carrier with VT_ARRAY added.
struct TypeEntry {
  CIMTYPE type;
  std::string_view keyword;
  VARTYPE automation;
};

// Several types share a carrier: sint8, sint16 and char16 are all VT_I2, and uint16, sint32 and
// uint32 are all VT_I4. So the carrier alone does not identify the CIM type, and narrower types
// need the range checks below.
constexpr TypeEntry kTypes[] = {
    {CIM_SINT8, "sint8", VT_I2},         {CIM_UINT8, "uint8", VT_UI1},
    {CIM_SINT16, "sint16", VT_I2},       {CIM_UINT16, "uint16", VT_I4},
    {CIM_SINT32, "sint32", VT_I4},       {CIM_UINT32, "uint32", VT_I4},
    {CIM_SINT64, "sint64", VT_BSTR},     {CIM_UINT64, "uint64", VT_BSTR},
    {CIM_REAL32, "real32", VT_R4},       {CIM_REAL64, "real64", VT_R8},
    {CIM_BOOLEAN, "boolean", VT_BOOL},   {CIM_STRING, "string", VT_BSTR},
    {CIM_DATETIME, "datetime", VT_BSTR}, {CIM_REFERENCE, "ref", VT_BSTR},
    {CIM_CHAR16, "char16", VT_I2},       {CIM_OBJECT, "object", VT_UNKNOWN},
};

// Linear scan by type. `base` must have the array flag removed already, because a flagged type
// matches no row.
const TypeEntry* findType(CIMTYPE base) noexcept {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == base) return &entry;
  }
  return nullptr;
}

// The range check of one scalar carried in its automation type.
HRESULT checkScalar(CIMTYPE base, VARTYPE vt, const void* element) {
  // `element` points at the carrier's storage, a SHORT, LONG or BSTR as the table says. A sint8 in
  // VT_I2 must lie in -128..127, so 200 is refused. A uint16 in VT_I4 must lie in 0..65535, so -1
  // and 70000 are refused. Every other base type is accepted here as its carrier holds it.
  switch (base) {
    case CIM_SINT8: {
      const SHORT v = *static_cast<const SHORT*>(element);
      return (v < -128 || v > 127) ? status(WBEM_E_VALUE_OUT_OF_RANGE) : S_OK;
    }
    case CIM_UINT16: {
      const LONG v = *static_cast<const LONG*>(element);
      return (v < 0 || v > 65535) ? status(WBEM_E_VALUE_OUT_OF_RANGE) : S_OK;
    }
    case CIM_SINT64:
    case CIM_UINT64: {
      if (vt != VT_BSTR) return S_OK;
      const BSTR text = *static_cast<const BSTR*>(element);
      // A null BSTR reads as empty text, which neither parser accepts. It is therefore reported as
      // a type mismatch, not as out of range, just like "12a" or an overflowing number.
      const WideView view(text == nullptr ? WideView() : WideView(text, SysStringLen(text)));
      const bool fits =
          base == CIM_SINT64 ? parseSint64(view).has_value() : parseUint64(view).has_value();
      return fits ? S_OK : status(WBEM_E_TYPE_MISMATCH);
    }
    default:
      return S_OK;
  }
}

}  // namespace

bool isKnownCimType(CIMTYPE type) noexcept {
  // The array flag is stripped first, so a type and its array form are known or unknown together.
  return findType(baseType(type)) != nullptr;
}

VARTYPE automationType(CIMTYPE type) noexcept {
  const TypeEntry* entry = findType(baseType(type));
  if (entry == nullptr) return VT_EMPTY;
  // For example, CIM_UINT16 | CIM_FLAG_ARRAY gives VT_I4 | VT_ARRAY.
  return isArrayType(type) ? static_cast<VARTYPE>(entry->automation | VT_ARRAY) : entry->automation;
}

std::optional<CIMTYPE> cimTypeFromKeyword(std::string_view keyword) noexcept {
  for (const TypeEntry& entry : kTypes) {
    // The "ref" row is skipped, so the keyword "ref" in any letter case yields nothing here.
    if (entry.type != CIM_REFERENCE && equalsIgnoreCase(entry.keyword, keyword)) {
      return entry.type;
    }
  }
  return std::nullopt;
}

std::string_view cimTypeKeyword(CIMTYPE base) noexcept {
  const TypeEntry* entry = findType(base);
  return entry == nullptr ? std::string_view() : entry->keyword;
}

std::optional<CIMTYPE> inferCimType(VARTYPE vt) noexcept {
  const bool array = (vt & VT_ARRAY) != 0;
  CIMTYPE base;
  // Each carrier maps to one default type: VT_I2 to sint16 (not sint8 or char16), VT_I4 to sint32,
  // VT_BSTR to string. Carriers missing from this switch, VT_VARIANT among them, give nothing.
  switch (vt & ~VT_ARRAY) {
    case VT_I2:
      base = CIM_SINT16;
      break;
    case VT_I4:
      base = CIM_SINT32;
      break;
    case VT_UI1:
      base = CIM_UINT8;
      break;
    case VT_R4:
      base = CIM_REAL32;
      break;
    case VT_R8:
      base = CIM_REAL64;
      break;
    case VT_BOOL:
      base = CIM_BOOLEAN;
      break;
    case VT_BSTR:
      base = CIM_STRING;
      break;
    case VT_UNKNOWN:
      base = CIM_OBJECT;
      break;
    default:
      return std::nullopt;
  }
  // The array flag carries over, so VT_BSTR | VT_ARRAY gives CIM_STRING | CIM_FLAG_ARRAY.
  return array ? static_cast<CIMTYPE>(base | CIM_FLAG_ARRAY) : base;
}

HRESULT checkValueForType(CIMTYPE type, const VARIANT& value) {
  const VARTYPE expected = automationType(type);
  // An unknown or unflagged-unknown type refuses every value.
  if (expected == VT_EMPTY) return status(WBEM_E_TYPE_MISMATCH);
  const CIMTYPE base = baseType(type);
  if (!isArrayType(type)) {
    // A scalar needs exactly the carrier of its type. So a VT_BYREF value, or a VT_I4 given for a
    // sint16 property, is a mismatch. Only the VT_I2, VT_I4 and VT_BSTR carriers have a further
    // range check.
    if (value.vt != expected) return status(WBEM_E_TYPE_MISMATCH);
    switch (value.vt) {
      case VT_I2:
        return checkScalar(base, value.vt, &value.iVal);
      case VT_I4:
        return checkScalar(base, value.vt, &value.lVal);
      case VT_BSTR:
        return checkScalar(base, value.vt, &value.bstrVal);
      default:
        return S_OK;
    }
  }
  SAFEARRAY* array = value.parray;
  // An array value must be a one-dimensional SAFEARRAY held directly, not by reference.
  if ((value.vt & VT_ARRAY) == 0 || (value.vt & VT_BYREF) != 0 || array == nullptr ||
      SafeArrayGetDim(array) != 1) {
    return status(WBEM_E_TYPE_MISMATCH);
  }
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return status(WBEM_E_TYPE_MISMATCH);
  }
  // An empty VT_VARIANT array passes for any array type before the carrier comparison. A non-empty
  // VT_VARIANT array must match the carrier exactly like any other array.
  if (value.vt == (VT_ARRAY | VT_VARIANT) && upper < lower) return S_OK;  // empty
  if (value.vt != expected) return status(WBEM_E_TYPE_MISMATCH);
  const VARTYPE elementType = static_cast<VARTYPE>(expected & ~VT_ARRAY);
  // Only VT_I2, VT_I4 and VT_BSTR elements have checks. Arrays of uint8, reals, booleans or
  // objects pass without their data being locked.
  if (elementType != VT_I2 && elementType != VT_I4 && elementType != VT_BSTR) return S_OK;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return status(WBEM_E_TYPE_MISMATCH);
  HRESULT result = S_OK;
  // Bounds 0 and 2 give three elements. Bounds 0 and -1 give zero, and the loop never runs.
  const auto count = static_cast<std::size_t>(upper - lower + 1);
  for (std::size_t i = 0; i < count && SUCCEEDED(result); ++i) {
    // Elements are reached by byte offset using the array's own element size. The loop stops at
    // the first failing element, and the data is unlocked on every path after a successful access.
    const char* element = static_cast<const char*>(data) + i * SafeArrayGetElemsize(array);
    result = checkScalar(base, elementType, element);
  }
  SafeArrayUnaccessData(array);
  return result;
}

std::optional<LONGLONG> parseSint64(WideView text) noexcept {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  const auto magnitude = parseUint64(text.substr(i));
  if (!magnitude) return std::nullopt;
  // The negative limit is one larger than the positive one. So "-9223372036854775808" is accepted
  // and "9223372036854775808" is not.
  const ULONGLONG limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  if (*magnitude > limit) return std::nullopt;
  // Negation is done in unsigned arithmetic, so the magnitude 2^63 wraps to the most negative
  // value without a signed overflow.
  if (negative) return static_cast<LONGLONG>(0 - *magnitude);
  return static_cast<LONGLONG>(*magnitude);
}

std::optional<ULONGLONG> parseUint64(WideView text) noexcept {
  unsigned radix = 10;
  std::size_t i = 0;
  // A sign is handled only by parseSint64. The text "0x" has length 2, so it stays decimal and
  // then fails on 'x'; hexadecimal needs at least one digit after the prefix.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    i = 2;
  }
  // Empty text gives nothing, and so does a bare sign, which parseSint64 passes on as empty text.
  if (i >= text.size()) return std::nullopt;
  ULONGLONG result = 0;
  for (; i < text.size(); ++i) {
    const int value = hexDigitValue(text[i]);
    // Letters are refused in decimal because their digit value is not below 10.
    if (value < 0 || static_cast<unsigned>(value) >= radix) return std::nullopt;
    const auto digit = static_cast<unsigned>(value);
    // Overflow is tested before multiplying. With result 1844674407370955161, digit 5 still fits
    // and gives 18446744073709551615, while digit 6 is refused.
    if (result > (~0ull - digit) / radix) return std::nullopt;
    result = result * radix + digit;
  }
  return result;
}

namespace {

// The number in `text[at, at + width)`: -1 when every character is an
// asterisk, -2 when they are neither all digits nor all asterisks.
int dateTimeField(WideView text, std::size_t at, std::size_t width) noexcept {
  std::size_t stars = 0;
  int number = 0;
  // The caller must keep `at + width` inside `text`; isDateTimeText does this by fixing the length
  // at 25 first.
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] == u'*') {
      ++stars;
    } else if (text[i] >= u'0' && text[i] <= u'9') {
      number = number * 10 + static_cast<int>(text[i] - u'0');
    } else {
      return -2;
    }
  }
  if (stars == width) return -1;
  // For example, "12" gives 12, "**" gives -1, and "1*" gives -2.
  return stars == 0 ? number : -2;
}

bool fieldWithin(int value, int low, int high) noexcept {
  // An insignificant field (-1) passes any range, while -2 never does.
  return value == -1 || (value >= low && value <= high);
}

}  // namespace

bool isDateTimeText(WideView text) noexcept {
  // The layout is fixed: date or day count at 0..7, HHMMSS at 8..13, '.' at 14, microseconds at
  // 15..20, ':' or a sign at 21, and the offset or "000" at 22..24.
  if (text.size() != 25 || text[14] != u'.') return false;
  // Microseconds: digits, then asterisks for the insignificant rest.
  std::size_t at = 15;
  while (at < 21 && text[at] >= u'0' && text[at] <= u'9') ++at;
  while (at < 21 && text[at] == u'*') ++at;
  // "123***" passes. "12*3**" stops at the '3' after an asterisk and fails.
  if (at != 21) return false;
  const int hour = dateTimeField(text, 8, 2);
  const int minute = dateTimeField(text, 10, 2);
  const int second = dateTimeField(text, 12, 2);
  if (!fieldWithin(hour, 0, 23) || !fieldWithin(minute, 0, 59) || !fieldWithin(second, 0, 59)) {
    return false;
  }
  if (text[21] == u':') {
    // For an interval, the eight-character day count has no range, only all digits or all
    // asterisks, and the suffix must be exactly "000".
    return dateTimeField(text, 0, 8) >= -1 && text.substr(22) == WideView(WIDE("000"));
  }
  if (text[21] != u'+' && text[21] != u'-') return false;
  // The offset minutes are not range-checked; they need only be all digits or all asterisks.
  if (dateTimeField(text, 22, 3) < -1) return false;
  const int year = dateTimeField(text, 0, 4);
  const int month = dateTimeField(text, 4, 2);
  const int day = dateTimeField(text, 6, 2);
  if (year < -1 || !fieldWithin(month, 1, 12)) return false;
  int days = 31;
  // An insignificant month (-1) matches no case and keeps 31 days.
  if (month == 4 || month == 6 || month == 9 || month == 11) days = 30;
  if (month == 2) {
    // An insignificant year counts as leap, so February 29 is allowed. A year divisible by 100 but
    // not by 400 allows only 28 days.
    const bool leap = year == -1 || (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
    days = leap ? 29 : 28;
  }
  // An all-asterisk day passes; day 00 does not.
  return fieldWithin(day, 1, days);
}

}  // namespace tessel::cim
