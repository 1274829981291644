// The CIM types of property values: their MOF keywords, the automation type
// (VARTYPE) in which WMI carries each of them, and the type rules that
// IWbemClassObject::Put applies to a value.
#pragma once

#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "platform/platform.h"

namespace tessel::cim {

// The CIM type without its array flag.
constexpr CIMTYPE baseType(CIMTYPE type) noexcept {
  return type & ~static_cast<CIMTYPE>(CIM_FLAG_ARRAY);
}
constexpr bool isArrayType(CIMTYPE type) noexcept {
  return (type & static_cast<CIMTYPE>(CIM_FLAG_ARRAY)) != 0;
}

// Whether `type` is one of the sixteen CIM types, with or without the array
// flag.
bool isKnownCimType(CIMTYPE type) noexcept;

// The automation type in which WMI carries values of `type`: sint8, sint16
// and char16 as VT_I2, uint8 as VT_UI1, uint16, sint32 and uint32 as VT_I4,
// the 64-bit integers, strings, date-times and references as VT_BSTR,
// real32 and real64 as VT_R4 and VT_R8, boolean as VT_BOOL, object as
// VT_UNKNOWN; arrays add VT_ARRAY.  VT_EMPTY for an unknown type.
VARTYPE automationType(CIMTYPE type) noexcept;

// The CIM type of a MOF type keyword (sint8 ... object), compared without
// regard to case.
std::optional<CIMTYPE> cimTypeFromKeyword(std::string_view keyword) noexcept;

// The MOF keyword of a base CIM type; "object" for CIM_OBJECT, empty for an
// unknown type.
std::string_view cimTypeKeyword(CIMTYPE base) noexcept;

// The CIM type that a new class property takes from a value of automation
// type `vt` when Put names no type; nothing for automation types without one.
std::optional<CIMTYPE> inferCimType(VARTYPE vt) noexcept;

// Whether Put may store `value` in a property of `type`: WBEM_S_NO_ERROR,
// WBEM_E_TYPE_MISMATCH when the automation type is not the one of `type`
// (an empty VT_ARRAY | VT_VARIANT passes for any array type), or
// WBEM_E_VALUE_OUT_OF_RANGE when the number does not fit a narrower type.
// VT_NULL and VT_EMPTY are not checked here: they clear the property.
HRESULT checkValueForType(CIMTYPE type, const VARIANT& value);

// Parses the decimal (optionally signed) or 0x-hexadecimal text of a 64-bit
// integer as WMI carries sint64 and uint64 values; nothing when the text is
// not such a number or does not fit.
std::optional<LONGLONG> parseSint64(WideView text) noexcept;
std::optional<ULONGLONG> parseUint64(WideView text) noexcept;

// Whether `text` is a CIM datetime: a timestamp yyyymmddHHMMSS.mmmmmmsUUU
// (month 01-12, a day the month has, hour 00-23, minute and second 00-59,
// sign + or -, UUU the offset in minutes) or an interval
// ddddddddHHMMSS.mmmmmm:000.  A field given as asterisks is insignificant;
// the microseconds may end in asterisks.
bool isDateTimeText(WideView text) noexcept;

}  // namespace tessel::cim
