// Conversions between typed text and property values.
#include "cimhost/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cim/cim_types.h"
#include "cim/object_path.h"
#include "cimhost/command_error.h"
#include "common/ascii.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_text.h"

namespace tessel::cimhost {

namespace {

// The message names the base type, so a bad array element reads like a scalar error: not a sint16:
// "70000" is out of range.
[[noreturn]] void refuse(CIMTYPE type, const std::string& text, const std::string& why) {
  throw CommandError("not a " + typeName(cim::baseType(type)) + ": \"" + text + "\" " + why);
}

// Matches `word` in any ASCII letter case; `word` must be given in lower case.
bool sameLetters(const std::string& text, const char* word) {
  return lowerCaseAscii(text) == word;
}

// The integer of `text` (decimal with an optional sign, or 0x-hexadecimal)
// within [low, high].
std::int64_t integerOf(CIMTYPE type, const std::string& text, std::int64_t low,
                       std::uint64_t high) {
  // The sign is taken off before the 0x prefix, so "-0x10" gives -16; from_chars takes no sign
  // itself, so "+-5" is refused, and "0x" alone stays decimal and fails at 'x'.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // An empty text or anything left after the digits is refused here; on overflow from_chars still
  // consumes every digit, so that case reaches the range check instead.
  if (digits.empty() || end != digits.data() + digits.size()) refuse(type, text, "is no integer");
  // The size of `low` computed without overflow: for -128, -(-127) is 127 and +1 gives 128; for
  // the int64 minimum it gives 2^63, which fits in uint64.
  const auto lowMagnitude = static_cast<std::uint64_t>(-(low + 1)) + 1;
  if (error == std::errc::result_out_of_range || (negative && magnitude > lowMagnitude) ||
      (!negative && magnitude > high)) {
    refuse(type, text, "is out of range");
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Negates in two steps, so a magnitude of 2^63 gives -(2^63 - 1) - 1, the int64 minimum, without
  // overflowing.
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

// "inf" and "nan" parse but are refused as not finite; a leading '+' is refused because from_chars
// does not accept one.
double realOf(CIMTYPE type, const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size() || !std::isfinite(value)) {
    refuse(type, text, "is no number");
  }
  // On overflow from_chars leaves `value` at 0, so the error code is tested; real32 additionally
  // refuses finite doubles beyond float's range, e.g. "1e39".
  if (error == std::errc::result_out_of_range ||
      (type == CIM_REAL32 && std::fabs(value) > std::numeric_limits<float>::max())) {
    refuse(type, text, "is out of range");
  }
  return value;
}

// Each CIM type maps to the automation type WMI carries for it: sint8 as VT_I2, uint8 as VT_UI1,
// uint16 as VT_I4, 64-bit integers as decimal strings.
cim::Value scalarFromText(CIMTYPE type, const std::string& text) {
  switch (type) {
    case CIM_SINT8:
      return cim::Value::fromI2(static_cast<SHORT>(integerOf(type, text, -128, 127)));
    case CIM_UINT8:
      return cim::Value::fromUI1(static_cast<BYTE>(integerOf(type, text, 0, 255)));
    case CIM_SINT16:
      return cim::Value::fromI2(static_cast<SHORT>(integerOf(type, text, -32768, 32767)));
    case CIM_UINT16:
      return cim::Value::fromI4(static_cast<LONG>(integerOf(type, text, 0, 65535)));
    case CIM_SINT32:
      return cim::Value::fromI4(
          static_cast<LONG>(integerOf(type, text, -2147483648LL, 2147483647ULL)));
    case CIM_UINT32:
      // WMI carries the upper half of the range as negative VT_I4 values.
      return cim::Value::fromI4(
          static_cast<LONG>(static_cast<std::uint32_t>(integerOf(type, text, 0, 4294967295ULL))));
    case CIM_SINT64:
      // Hexadecimal input is normalised to decimal text: "0x10" is stored as "16".
      return cim::Value::fromString(widen(std::to_string(
          integerOf(type, text, std::numeric_limits<std::int64_t>::min(),
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))));
    // Parsed here rather than by integerOf, whose int64 result cannot hold the upper half of the
    // uint64 range; "0xFFFFFFFFFFFFFFFF" is stored as "18446744073709551615", and any leading '-',
    // even "-0", is refused.
    case CIM_UINT64: {
      if (!text.empty() && text.front() == '-') refuse(type, text, "is out of range");
      std::string digits = text;
      if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
      int base = 10;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.erase(0, 2);
      }
      std::uint64_t value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
      if (digits.empty() || end != digits.data() + digits.size()) {
        refuse(type, text, "is no integer");
      }
      if (error == std::errc::result_out_of_range) refuse(type, text, "is out of range");
      return cim::Value::fromString(widen(std::to_string(value)));
    }
    case CIM_REAL32:
      return cim::Value::fromR4(static_cast<FLOAT>(realOf(type, text)));
    case CIM_REAL64:
      return cim::Value::fromR8(realOf(type, text));
    case CIM_BOOLEAN:
      if (sameLetters(text, "true") || text == "1") return cim::Value::fromBool(true);
      if (sameLetters(text, "false") || text == "0") return cim::Value::fromBool(false);
      // refuse never returns, so there is no fall-through into CIM_CHAR16.
      refuse(type, text, "is neither TRUE nor FALSE");
    case CIM_CHAR16: {
      const WideString wide = utf8ToWide(text);
      // The converted text must be exactly one wide unit; a character that needs two units is
      // refused.
      if (wide.size() != 1) refuse(type, text, "is not one character");
      return cim::Value::fromI2(static_cast<SHORT>(wide[0]));
    }
    case CIM_STRING:
      return cim::Value::fromString(utf8ToWide(text));
    case CIM_DATETIME:
      // Validated in its wide form, stored from the original text.
      if (!cim::isDateTimeText(utf8ToWide(text)))
        refuse(type, text, "is no yyyymmddHHMMSS.mmmmmmsUUU date-time");
      return cim::Value::fromString(widen(text));
    case CIM_REFERENCE: {
      const WideString wide = utf8ToWide(text);
      // Parsed only to check the form; the text itself is what is stored.
      if (!cim::parseObjectPath(wide)) refuse(type, text, "is no object path");
      return cim::Value::fromString(wide);
    }
    default:
      // Embedded objects and any type not listed above end here.
      throw CommandError("a value of type " + typeName(type) + " cannot be given as text");
  }
}

// The items of "{a,b,c}"; "{}" has none.
std::vector<std::string> arrayItems(CIMTYPE type, const std::string& text) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
    refuse(type, text, "is no {item,item,...} list");
  }
  std::vector<std::string> items;
  const std::string inner = text.substr(1, text.size() - 2);
  if (inner.empty()) return items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = inner.find(',', start);
    items.push_back(inner.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Every item is converted before the array is created, so a bad item raises CommandError with
// nothing allocated; each item's VARIANT member matching `element` is copied in.
cim::Value arrayFromItems(CIMTYPE type, const std::vector<std::string>& texts) {
  const CIMTYPE base = cim::baseType(type);
  const VARTYPE element = cim::automationType(base);
  std::vector<cim::Value> items;
  for (const std::string& item : texts) items.push_back(scalarFromText(base, item));
  // UniqueSafeArray destroys the array if a later put fails; release() at the end hands it to the
  // Value.
  UniqueSafeArray array(SafeArrayCreateVector(element, 0, static_cast<ULONG>(items.size())));
  if (!array) throw CommandError("out of memory");
  for (LONG index = 0; index < static_cast<LONG>(items.size()); ++index) {
    const VARIANT& v = items[static_cast<std::size_t>(index)].variant();
    const void* data = nullptr;
    switch (element) {
      case VT_I2:
        data = &v.iVal;
        break;
      case VT_I4:
        data = &v.lVal;
        break;
      case VT_UI1:
        data = &v.bVal;
        break;
      case VT_R4:
        data = &v.fltVal;
        break;
      case VT_R8:
        data = &v.dblVal;
        break;
      case VT_BOOL:
        data = &v.boolVal;
        break;
      default:
        data = v.bstrVal;  // SafeArrayPutElement copies a BSTR from the string itself
    }
    if (FAILED(SafeArrayPutElement(array.get(), &index, const_cast<void*>(data)))) {
      throw CommandError("out of memory");
    }
  }
  return cim::Value::adoptArray(element, array.release());
}

// One element of a numeric array or scalar, by automation type.
Datum scalarDatum(const VARIANT& value, CIMTYPE base) {
  switch (value.vt) {
    case VT_NULL:
    case VT_EMPTY:
      return Datum::null();
    case VT_BOOL:
      return Datum::flag(value.boolVal != VARIANT_FALSE);
    case VT_UI1:
      return Datum::number(std::to_string(value.bVal));
    case VT_I2:
      if (base == CIM_CHAR16) {
        return Datum::string(wideToUtf8(WideString(1, static_cast<WCHAR>(value.iVal))));
      }
      return Datum::number(std::to_string(value.iVal));
    case VT_I4:
      // uint32 travels as VT_I4, so the bits are read back unsigned: -1 is shown as 4294967295.
      if (base == CIM_UINT32) return Datum::number(std::to_string(static_cast<ULONG>(value.lVal)));
      return Datum::number(std::to_string(value.lVal));
    case VT_R4:
    case VT_R8: {
      char digits[32];
      // to_chars without a format gives the shortest text that reads back to the same value, so
      // 0.1f is shown as "0.1".
      const auto result = value.vt == VT_R4
                              ? std::to_chars(digits, digits + sizeof digits, value.fltVal)
                              : std::to_chars(digits, digits + sizeof digits, value.dblVal);
      return Datum::number(std::string(digits, result.ptr));
    }
    // Embedded objects are shown as their MOF text; no object, no IWbemClassObject or failing
    // GetObjectText gives null.
    case VT_UNKNOWN: {
      ComPtr<IWbemClassObject> object;
      if (value.punkVal == nullptr ||
          FAILED(value.punkVal->QueryInterface(IID_IWbemClassObject, object.putVoid()))) {
        return Datum::null();
      }
      UniqueBstr text;
      if (FAILED(object->GetObjectText(0, text.put()))) return Datum::null();
      return Datum::string(wideToUtf8(bstrToWide(text.get())));
    }
    default: {
      const std::string text = wideToUtf8(variantToWide(value));
      // 64-bit integers arrive as strings and are shown as numbers; other strings, datetimes and
      // references stay strings.
      if (base == CIM_SINT64 || base == CIM_UINT64) return Datum::number(text);
      return Datum::string(text);
    }
  }
}

}  // namespace

cim::Value valueFromText(CIMTYPE type, const std::string& text) {
  return cim::isArrayType(type) ? arrayFromItems(type, arrayItems(type, text))
                                : scalarFromText(type, text);
}

cim::Value valueFromItems(CIMTYPE type, const std::vector<std::string>& items) {
  return arrayFromItems(type, items);
}

// Scalars go straight to scalarDatum; arrays are read element by element between their bounds.
Datum datumOf(const VARIANT& value, CIMTYPE type) {
  const CIMTYPE base = cim::baseType(type);
  if ((value.vt & VT_ARRAY) == 0) return scalarDatum(value, base);
  SAFEARRAY* array = value.parray;
  LONG lower = 0;
  // An empty array reports upper below lower, so the loop runs zero times and an empty list
  // results.
  LONG upper = -1;
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return Datum::null();
  }
  std::vector<Datum> items;
  const auto element = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
  for (LONG index = lower; index <= upper; ++index) {
    VARIANT item;
    VariantInit(&item);
    // The element is read into the VARIANT's union and shown like a scalar; VariantClear then
    // frees a BSTR copied out by SafeArrayGetElement, and an element that cannot be read is shown
    // as null.
    item.vt = element;
    // Every element type here fits the VARIANT's value union.
    if (FAILED(SafeArrayGetElement(array, &index,
                                   element == VT_BSTR ? static_cast<void*>(&item.bstrVal)
                                                      : static_cast<void*>(&item.lVal)))) {
      items.push_back(Datum::null());
      continue;
    }
    items.push_back(scalarDatum(item, base));
    VariantClear(&item);
  }
  return Datum::list(std::move(items));
}

// An unknown base type is named "unknown type"; arrays add "[]", e.g. "sint16[]".
std::string typeName(CIMTYPE type) {
  std::string name(cim::cimTypeKeyword(cim::baseType(type)));
  if (name.empty()) name = "unknown type";
  return cim::isArrayType(type) ? name + "[]" : name;
}

}  // namespace tessel::cimhost
