// VARIANT handling of the host platform layer: initialisation, clearing,
// deep copies and OLE Automation's type coercion.  Conversions follow the
// platform's rules and status codes: DISP_E_TYPEMISMATCH where no conversion
// exists, DISP_E_OVERFLOW when the value does not fit, DISP_E_BADVARTYPE for
// types that are not VARIANT types.  Text is read and written with the
// English ("C") user locale's conventions: "." decimal point, "," thousands
// separator, "$" currency, "True"/"False".  On failure the destination is
// left as it was.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/host/oleauto.h"
#include "platform/host/src/ascii.h"

namespace {

// ---------------------------------------------------------------------------
// Type validity.

bool isValidBaseType(VARTYPE base) {
  return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT) || base == VT_RECORD;
}

// Types a VARIANT may carry when it is copied.  VT_EMPTY and VT_NULL have no
// array or by-reference form.
bool isCopyableType(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & (VT_ARRAY | VT_BYREF)) return base > VT_NULL && isValidBaseType(base);
  return isValidBaseType(base);
}

// VariantClear also accepts VT_CLSID, which cannot be copied.
bool isClearableType(VARTYPE vt) {
  const bool clsid = (vt & VT_TYPEMASK) == VT_CLSID && !(vt & (VT_VECTOR | VT_RESERVED));
  return clsid || isCopyableType(vt);
}

// Conversion targets that are not VARIANT types at all.
bool isBadTarget(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return true;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & (VT_ARRAY | VT_BYREF)) {
    return base <= VT_NULL || (!isValidBaseType(base) && base != VT_CLSID);
  }
  return !isValidBaseType(base);
}

// VariantCopy's work, for a source the caller does not change.
HRESULT copyVariant(VARIANT* pvargDest, const VARIANT& source) {
  const VARIANT* pvargSrc = &source;
  if (!isCopyableType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  if (!isClearableType(pvargDest->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *pvargSrc;
  if (!(copy.vt & VT_BYREF)) {
    if (copy.vt & VT_ARRAY) {
      copy.parray = nullptr;
      const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    } else if (copy.vt == VT_BSTR) {
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                           SysStringByteLen(pvargSrc->bstrVal));
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal != nullptr) {
      copy.punkVal->AddRef();
    }
  }
  const HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Numbers.  Every numeric VARIANT value is carried as one of these while it is
// converted: an exact integer, a floating value, or a parsed decimal text.

struct DecimalText {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros; empty for zero
  long exponent = 0;   // value = digits * 10^exponent
};

struct Number {
  enum class Kind { Integer, Floating, Decimal, Hex } kind = Kind::Integer;
  bool fromBool = false;    // VT_BOOL sources convert by plain truncation
  bool isUnsigned = false;  // integer carried in `unsignedValue`
  VARTYPE sourceType = VT_EMPTY;
  long long integer = 0;
  unsigned long long unsignedValue = 0;
  double floating = 0;
  DecimalText decimal;
};

// The integer range of each integer target type.
struct IntegerRange {
  long long min;
  unsigned long long max;
  unsigned bytes;
  bool isSigned;
};

bool integerRange(VARTYPE vt, IntegerRange* range) {
  switch (vt) {
    case VT_I1:
      *range = {-128, 127, 1, true};
      return true;
    case VT_UI1:
      *range = {0, 0xFF, 1, false};
      return true;
    case VT_I2:
      *range = {-32768, 32767, 2, true};
      return true;
    case VT_UI2:
      *range = {0, 0xFFFF, 2, false};
      return true;
    case VT_I4:
    case VT_INT:
      *range = {-2147483647LL - 1, 2147483647, 4, true};
      return true;
    case VT_UI4:
    case VT_UINT:
      *range = {0, 0xFFFFFFFFu, 4, false};
      return true;
    case VT_I8:
      *range = {std::numeric_limits<long long>::min(), 0x7FFFFFFFFFFFFFFFull, 8, true};
      return true;
    case VT_UI8:
      *range = {0, std::numeric_limits<unsigned long long>::max(), 8, false};
      return true;
    default:
      return false;
  }
}

bool isNumericType(VARTYPE vt) {
  IntegerRange range{};
  return integerRange(vt, &range) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL;
}

// Writes the low `bytes` bytes of `bits` into the variant's value.
void storeBits(VARIANT* out, VARTYPE vt, unsigned long long bits, unsigned bytes) {
  out->vt = vt;
  out->llVal = 0;
  switch (bytes) {
    case 1:
      out->bVal = static_cast<BYTE>(bits);
      break;
    case 2:
      out->uiVal = static_cast<USHORT>(bits);
      break;
    case 4:
      out->ulVal = static_cast<ULONG>(bits);
      break;
    default:
      out->ullVal = bits;
      break;
  }
}

// Rounds half to even, as the platform rounds when it narrows to integers.
double roundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Exact magnitude of a decimal text rounded half to even; false on overflow.
bool roundedMagnitude(const DecimalText& text, unsigned long long* magnitude) {
  const long integerDigits = static_cast<long>(text.digits.size()) + text.exponent;
  if (integerDigits > 20) return false;
  unsigned long long value = 0;
  for (long i = 0; i < integerDigits; ++i) {
    const int digit = i < static_cast<long>(text.digits.size()) ? text.digits[i] - '0' : 0;
    if (__builtin_mul_overflow(value, 10ull, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned long long>(digit), &value)) {
      return false;
    }
  }
  // The first dropped digit and whether anything non-zero follows it.
  const long first = std::max(integerDigits, 0L);
  const bool beforeFirst = integerDigits < 0;
  const int dropped = (!beforeFirst && first < static_cast<long>(text.digits.size()))
                          ? text.digits[first] - '0'
                          : 0;
  bool sticky = false;
  if (beforeFirst) {
    sticky = !text.digits.empty();
  } else {
    for (std::size_t i = first + 1; i < text.digits.size(); ++i) sticky |= text.digits[i] != '0';
  }
  const bool roundUp = dropped > 5 || (dropped == 5 && (sticky || (value & 1)));
  if (roundUp && __builtin_add_overflow(value, 1ull, &value)) return false;
  *magnitude = value;
  return true;
}

// The floating value of a decimal text; false when it is out of range.
bool decimalToDouble(const DecimalText& text, double* out) {
  if (text.digits.empty()) {
    *out = 0;
    return true;
  }
  const std::string written = text.digits + "e" + std::to_string(text.exponent);
  double value = 0;
  const auto result = std::from_chars(written.data(), written.data() + written.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (static_cast<long>(text.digits.size()) + text.exponent > 0) return false;
    value = 0;
  }
  *out = text.negative ? -value : value;
  return true;
}

// The floating value of any number; false when it does not fit a double.
bool toDouble(const Number& number, double* out) {
  switch (number.kind) {
    case Number::Kind::Integer:
      *out = number.isUnsigned ? static_cast<double>(number.unsignedValue)
                               : static_cast<double>(number.integer);
      return true;
    case Number::Kind::Floating:
      *out = number.floating;
      return true;
    case Number::Kind::Decimal:
      return decimalToDouble(number.decimal, out);
    case Number::Kind::Hex:
      // Hexadecimal and octal text fits a floating or Boolean target only as
      // a 32-bit signed value.
      if (number.unsignedValue <= 0x7FFFFFFFu) {
        *out = static_cast<double>(number.unsignedValue);
        return true;
      }
      if (number.unsignedValue == 0x80000000u) {
        *out = -2147483648.0;
        return true;
      }
      return false;
  }
  return false;
}

// Same-size signed and unsigned integer types convert by reinterpreting the
// bits, as the platform's coercion does.
bool isSameSizeSignPair(VARTYPE source, const IntegerRange& target) {
  IntegerRange range{};
  return integerRange(source, &range) && range.bytes == target.bytes &&
         range.isSigned != target.isSigned;
}

HRESULT toInteger(const Number& number, VARTYPE vt, VARIANT* out) {
  IntegerRange range{};
  integerRange(vt, &range);
  if (number.kind == Number::Kind::Hex) {
    const unsigned long long limit = range.bytes == 8 ? ~0ull : (1ull << (8 * range.bytes)) - 1;
    if (number.unsignedValue > limit) return DISP_E_OVERFLOW;
    storeBits(out, vt, number.unsignedValue, range.bytes);
    return S_OK;
  }
  if (number.kind == Number::Kind::Integer &&
      (number.fromBool || isSameSizeSignPair(number.sourceType, range))) {
    const auto bits =
        number.isUnsigned ? number.unsignedValue : static_cast<unsigned long long>(number.integer);
    storeBits(out, vt, bits, range.bytes);
    return S_OK;
  }
  bool negative = false;
  unsigned long long magnitude = 0;
  if (number.kind == Number::Kind::Integer) {
    negative = !number.isUnsigned && number.integer < 0;
    magnitude = number.isUnsigned ? number.unsignedValue
                : negative        ? 0ull - static_cast<unsigned long long>(number.integer)
                                  : static_cast<unsigned long long>(number.integer);
  } else if (number.kind == Number::Kind::Decimal) {
    if (!roundedMagnitude(number.decimal, &magnitude)) return DISP_E_OVERFLOW;
    negative = number.decimal.negative && magnitude != 0;
  } else {
    const double rounded = roundHalfEven(number.floating);
    if (!(std::fabs(rounded) < 18446744073709551616.0)) return DISP_E_OVERFLOW;
    negative = rounded < 0;
    magnitude = static_cast<unsigned long long>(std::fabs(rounded));
  }
  if (negative) {
    const auto limit = static_cast<unsigned long long>(-(range.min + 1)) + 1;
    if (range.min == 0 || magnitude > limit) return DISP_E_OVERFLOW;
    storeBits(out, vt, 0ull - magnitude, range.bytes);
  } else {
    if (magnitude > range.max) return DISP_E_OVERFLOW;
    storeBits(out, vt, magnitude, range.bytes);
  }
  return S_OK;
}

HRESULT numberToVariant(const Number& number, VARTYPE vt, VARIANT* out) {
  IntegerRange range{};
  if (integerRange(vt, &range)) return toInteger(number, vt, out);
  double value = 0;
  if (!toDouble(number, &value)) return DISP_E_OVERFLOW;
  if (vt == VT_BOOL) {
    out->vt = VT_BOOL;
    out->llVal = 0;
    out->boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (vt == VT_R4) {
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return DISP_E_OVERFLOW;
    out->vt = VT_R4;
    out->llVal = 0;
    out->fltVal = static_cast<float>(value);
    return S_OK;
  }
  out->vt = VT_R8;
  out->dblVal = value;
  return S_OK;
}

// Reads a numeric VARIANT into a Number; false for other types.
bool numberOf(const VARIANT& in, Number* number) {
  number->kind = Number::Kind::Integer;
  number->sourceType = in.vt;
  switch (in.vt) {
    case VT_EMPTY:
      number->integer = 0;
      return true;
    case VT_I1:
      number->integer = static_cast<signed char>(in.cVal);
      return true;
    case VT_UI1:
      number->integer = in.bVal;
      return true;
    case VT_I2:
      number->integer = in.iVal;
      return true;
    case VT_BOOL:
      number->integer = in.boolVal;
      number->fromBool = true;
      return true;
    case VT_UI2:
      number->integer = in.uiVal;
      return true;
    case VT_I4:
    case VT_INT:
      number->integer = in.lVal;
      return true;
    case VT_UI4:
    case VT_UINT:
      number->integer = in.ulVal;
      return true;
    case VT_I8:
      number->integer = in.llVal;
      return true;
    case VT_UI8:
      number->isUnsigned = true;
      number->unsignedValue = in.ullVal;
      return true;
    case VT_R4:
      number->kind = Number::Kind::Floating;
      number->floating = in.fltVal;
      return true;
    case VT_R8:
      number->kind = Number::Kind::Floating;
      number->floating = in.dblVal;
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Text to number.

bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
         c == 0x00A0;
}

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

int hexDigit(char16_t c, int base) {
  const int value = tessel::host::hexDigitValue(c);
  return value < base ? value : -1;
}

// A cursor over the text up to its first NUL.
struct Cursor {
  const OLECHAR* at;
  const OLECHAR* end;
  char16_t peek() const { return at < end ? *at : 0; }
  bool done() const { return at >= end; }
};

// Signs, parentheses and currency around the number.
struct Decorations {
  bool plus = false;
  bool minus = false;
  bool paren = false;
  bool currency = false;
};

bool takeDecoration(Cursor* cursor, Decorations* seen, bool trailing) {
  const char16_t c = cursor->peek();
  bool* flag = nullptr;
  if (c == u'+') flag = &seen->plus;
  if (c == u'-') flag = &seen->minus;
  if (c == u'$') flag = &seen->currency;
  if (c == u'(' && !trailing) flag = &seen->paren;
  if (flag == nullptr || *flag) return false;
  if (trailing && (c == u'+' || c == u'-') && (seen->plus || seen->minus)) return false;
  *flag = true;
  ++cursor->at;
  return true;
}

bool parseRadix(Cursor* cursor, int base, Number* number) {
  unsigned long long value = 0;
  bool any = false;
  bool overflow = false;
  for (int digit; (digit = hexDigit(cursor->peek(), base)) >= 0; ++cursor->at) {
    any = true;
    overflow |= __builtin_mul_overflow(value, static_cast<unsigned long long>(base), &value) ||
                __builtin_add_overflow(value, static_cast<unsigned long long>(digit), &value);
  }
  number->kind = Number::Kind::Hex;
  number->unsignedValue = overflow ? ~0ull : value;
  return any;
}

bool parseExponent(Cursor* cursor, long* exponent) {
  ++cursor->at;  // the 'e'
  bool negative = false;
  if (cursor->peek() == u'+' || cursor->peek() == u'-') negative = *cursor->at++ == u'-';
  if (!isDigit(cursor->peek())) return false;
  long value = 0;
  for (; isDigit(cursor->peek()); ++cursor->at) {
    value = std::min(value * 10 + (cursor->peek() - u'0'), 1000000L);
  }
  *exponent = negative ? -value : value;
  return true;
}

bool parseDecimal(Cursor* cursor, DecimalText* text) {
  bool any = false;
  bool point = false;
  for (;; ++cursor->at) {
    const char16_t c = cursor->peek();
    if (isDigit(c)) {
      any = true;
      if (!text->digits.empty() || c != u'0') text->digits.push_back(static_cast<char>(c));
      if (point) --text->exponent;
    } else if (c == u',' && any && !point) {
      continue;
    } else if (c == u'.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (cursor->peek() == u'e' || cursor->peek() == u'E') {
    long exponent = 0;
    if (!parseExponent(cursor, &exponent)) return false;
    text->exponent += exponent;
  }
  // Trailing zeros of the digits move into the exponent.
  while (!text->digits.empty() && text->digits.back() == '0') {
    text->digits.pop_back();
    ++text->exponent;
  }
  return true;
}

// Parses number text: blanks, signs (leading or trailing), parentheses for a
// negative value, "$", "," thousands separators, a "." fraction, an exponent,
// or "&H"/"&O" hexadecimal and octal integers.
bool parseNumber(const OLECHAR* text, std::size_t length, Number* number) {
  const OLECHAR* end = text;
  while (end < text + length && *end != 0) ++end;
  Cursor cursor{text, end};
  Decorations seen;
  while (!cursor.done()) {
    if (isBlank(cursor.peek())) {
      ++cursor.at;
    } else if (!takeDecoration(&cursor, &seen, false)) {
      break;
    }
  }
  bool parsed = false;
  if (cursor.peek() == u'&') {
    ++cursor.at;
    const char16_t radix = cursor.peek();
    ++cursor.at;
    if (radix == u'H' || radix == u'h') parsed = parseRadix(&cursor, 16, number);
    if (radix == u'O' || radix == u'o') parsed = parseRadix(&cursor, 8, number);
  } else {
    number->kind = Number::Kind::Decimal;
    parsed = parseDecimal(&cursor, &number->decimal);
  }
  if (!parsed) return false;
  bool closed = !seen.paren;
  while (!cursor.done()) {
    if (isBlank(cursor.peek())) {
      ++cursor.at;
    } else if (cursor.peek() == u')' && !closed) {
      closed = true;
      ++cursor.at;
    } else if (!takeDecoration(&cursor, &seen, true)) {
      return false;
    }
  }
  if (!closed) return false;
  number->decimal.negative = seen.minus || seen.paren;
  return true;
}

bool equalsAsciiNoCase(const OLECHAR* text, std::size_t length, const char* word) {
  std::size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= length) return false;
    if (tessel::host::toLowerAscii(text[i]) !=
        tessel::host::toLowerAscii(static_cast<char16_t>(word[i])))
      return false;
  }
  return i == length || text[i] == 0;
}

bool equalsExact(const OLECHAR* text, std::size_t length, const char* word) {
  std::size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= length || text[i] != static_cast<char16_t>(word[i])) return false;
  }
  return i == length || text[i] == 0;
}

// The words a BSTR may hold for a Boolean: "True"/"False" in any case, and the
// "#TRUE#"/"#FALSE#" forms.
bool boolWord(const OLECHAR* text, std::size_t length, VARIANT_BOOL* value) {
  if (equalsAsciiNoCase(text, length, "true") || equalsExact(text, length, "#TRUE#")) {
    *value = VARIANT_TRUE;
    return true;
  }
  if (equalsAsciiNoCase(text, length, "false") || equalsExact(text, length, "#FALSE#")) {
    *value = VARIANT_FALSE;
    return true;
  }
  return false;
}

HRESULT textToVariant(BSTR text, VARTYPE vt, VARIANT* out) {
  const std::size_t length = SysStringLen(text);
  const OLECHAR* units = text != nullptr ? text : u"";
  VARIANT_BOOL word = VARIANT_FALSE;
  if (vt == VT_BOOL && boolWord(units, length, &word)) {
    out->vt = VT_BOOL;
    out->llVal = 0;
    out->boolVal = word;
    return S_OK;
  }
  Number number;
  if (!parseNumber(units, length, &number)) return DISP_E_TYPEMISMATCH;
  return numberToVariant(number, vt, out);
}

// ---------------------------------------------------------------------------
// Number to text.

HRESULT textResult(const std::string& ascii, VARIANT* out) {
  std::u16string wide(ascii.begin(), ascii.end());
  BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (text == nullptr) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

// Floating values keep `precision` significant digits, in the shortest of
// the fixed and exponent forms ("0.1", "1.5E-07", "1E+20").
std::string formatFloating(double value, int precision) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

HRESULT numberToText(const VARIANT& in, USHORT flags, VARIANT* out) {
  if (in.vt == VT_BOOL && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
    return textResult(in.boolVal != 0 ? "True" : "False", out);
  }
  if (in.vt == VT_R8) return textResult(formatFloating(in.dblVal, 15), out);
  if (in.vt == VT_R4) return textResult(formatFloating(in.fltVal, 7), out);
  Number number;
  numberOf(in, &number);
  return textResult(
      number.isUnsigned ? std::to_string(number.unsignedValue) : std::to_string(number.integer),
      out);
}

// ---------------------------------------------------------------------------
// Coercion.

constexpr int kMaxValueDepth = 8;

HRESULT coerce(VARIANT* out, const VARIANT& in, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// A dispatch object converts through its default property.
HRESULT coerceDispatchValue(VARIANT* out, IDispatch* object, LCID lcid, USHORT flags, VARTYPE vt,
                            int depth) {
  if (object == nullptr) return DISP_E_BADVARTYPE;
  if ((flags & VARIANT_NOVALUEPROP) || depth >= kMaxValueDepth) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  if (FAILED(object->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr))) {
    VariantClear(&value);
    return DISP_E_TYPEMISMATCH;
  }
  const HRESULT hr = coerce(out, value, lcid, flags, vt, depth + 1);
  VariantClear(&value);
  return hr;
}

HRESULT coerceToInterface(VARIANT* out, const VARIANT& in, VARTYPE vt) {
  if (in.vt != VT_UNKNOWN && in.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  if (in.vt == vt) return copyVariant(out, in);
  out->vt = vt;
  out->punkVal = nullptr;
  if (in.punkVal == nullptr) return S_OK;
  const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
  void* result = nullptr;
  const HRESULT hr = in.punkVal->QueryInterface(iid, &result);
  if (FAILED(hr)) {
    out->vt = VT_EMPTY;
    return hr;
  }
  out->punkVal = static_cast<IUnknown*>(result);
  return S_OK;
}

HRESULT coerceArray(VARIANT* out, const VARIANT& in, VARTYPE vt) {
  if (!(in.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  if (in.vt == vt) return copyVariant(out, in);
  if (in.vt == (VT_ARRAY | VT_UI1) && vt == VT_BSTR && in.parray != nullptr &&
      in.parray->cDims == 1) {
    // A byte array becomes a BSTR of the same bytes.
    BSTR bytes = SysAllocStringByteLen(static_cast<LPCSTR>(in.parray->pvData),
                                       in.parray->rgsabound[0].cElements);
    if (bytes == nullptr) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = bytes;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT coerceValue(VARIANT* out, const VARIANT& in, USHORT flags, VARTYPE vt) {
  if (in.vt == VT_BSTR) {
    if (vt == VT_BSTR) return copyVariant(out, in);
    return textToVariant(in.bstrVal, vt, out);
  }
  Number number;
  if (!numberOf(in, &number)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) {
    return in.vt == VT_EMPTY ? textResult("", out) : numberToText(in, flags, out);
  }
  if (in.vt == vt) return copyVariant(out, in);
  return numberToVariant(number, vt, out);
}

// Converts `in` (never by-reference) into `out`, which starts empty and is
// only meaningful on success.
HRESULT coerce(VARIANT* out, const VARIANT& in, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  if ((vt & VT_ARRAY) || (in.vt & VT_ARRAY)) return coerceArray(out, in, vt);
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  if (in.vt == VT_NULL) {
    if (vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (vt == VT_EMPTY || vt == VT_NULL) {
    out->vt = vt;
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return coerceToInterface(out, in, vt);
  if (vt != VT_BSTR && !isNumericType(vt)) {
    return in.vt == vt ? copyVariant(out, in) : DISP_E_TYPEMISMATCH;
  }
  if (in.vt == VT_DISPATCH) return coerceDispatchValue(out, in.pdispVal, lcid, flags, vt, depth);
  return coerceValue(out, in, flags, vt);
}

// A by-reference VARIANT read as the value it points at, without copying.
bool dereference(const VARIANT& in, VARIANT* value) {
  if (!(in.vt & VT_BYREF)) {
    *value = in;
    return true;
  }
  if (in.byref == nullptr) return false;
  const VARTYPE vt = in.vt & static_cast<VARTYPE>(~VT_BYREF);
  if (vt == VT_VARIANT) {
    *value = *static_cast<const VARIANT*>(in.byref);
    return !(value->vt & VT_BYREF);
  }
  *value = VARIANT{};
  value->vt = vt;
  if (vt & VT_ARRAY) {
    value->parray = *static_cast<SAFEARRAY* const*>(in.byref);
    return true;
  }
  IntegerRange range{};
  std::size_t size = 8;
  if (integerRange(vt, &range)) size = range.bytes;
  if (vt == VT_BOOL) size = 2;
  if (vt == VT_R4 || vt == VT_ERROR) size = 4;
  if (vt == VT_DECIMAL || vt == VT_RECORD) return false;
  std::memcpy(&value->llVal, in.byref, size);
  return true;
}

}  // namespace

// Sets vt to VT_EMPTY and zeroes the rest of the VARIANT.
extern "C" void VariantInit(VARIANTARG* pvarg) {
  if (pvarg != nullptr) std::memset(pvarg, 0, sizeof *pvarg);
}

// Releases what the VARIANT owns (BSTR, interface, array; nothing for a
// by-reference value) and sets vt to VT_EMPTY, leaving the value bits.
extern "C" HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!isClearableType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

// Deep copy: BSTRs duplicated with their embedded NULs, interfaces AddRef'd,
// arrays copied with SafeArrayCopy; by-reference values are copied as the
// pointer.  The destination is cleared first; on failure it is unchanged.
extern "C" HRESULT VariantCopy(VARIANTARG* pvargDest, VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  return copyVariant(pvargDest, *pvargSrc);
}

extern "C" HRESULT VariantChangeType(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, USHORT wFlags,
                                     VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

// Converts *pvarSrc to type vt into *pvargDest (which may be the source).  On
// success the old destination is cleared and replaced; on failure both are
// left as they were.
extern "C" HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, LCID lcid,
                                       USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!isCopyableType(pvarSrc->vt) || isBadTarget(vt)) return DISP_E_BADVARTYPE;
  if (pvargDest != pvarSrc && !isClearableType(pvargDest->vt)) return DISP_E_BADVARTYPE;
  VARIANT source;
  if (!dereference(*pvarSrc, &source)) return DISP_E_TYPEMISMATCH;
  if (!isCopyableType(source.vt)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = coerce(&result, source, lcid, wFlags, vt, 0);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  VariantClear(pvargDest);
  *pvargDest = result;
  return S_OK;
}
