// Conformance of VARIANT handling: VariantInit, VariantClear and VariantCopy,
// and VariantChangeType's conversions among the types the system uses, with
// their status codes.  Every conversion starts from a poisoned destination
// (VT_I4 0xdeadbeef) to show what a failure leaves behind: the platform
// leaves the destination untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// What poisoned() stores; kUntouched is describe's text for it, so a case expecting kUntouched
// checks the destination was never written.
constexpr LONG kPoison = static_cast<LONG>(0xdeadbeef);
// The table converts with this fixed locale, so text such as "1,000" and "1.5" parses with a comma
// as the group separator and a period as the decimal point.
constexpr LCID kEnglishUs = 0x0409;

std::string narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    const unsigned unit = static_cast<unsigned>(text[i]);
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
      out += escaped;
    }
  }
  return out;
}

// A VARIANT as text: "I4:42", "BSTR:abc", "BOOL:-1", "EMPTY", ...
std::string describe(const VARIANT& v) {
  // The 64-byte buffer holds every numeric form; %.17g prints an R8 with enough digits to tell any
  // two doubles apart.
  char text[64];
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I2:
      std::snprintf(text, sizeof text, "I2:%d", v.iVal);
      return text;
    case VT_I4:
      std::snprintf(text, sizeof text, "I4:%ld", static_cast<long>(v.lVal));
      return text;
    case VT_UI1:
      std::snprintf(text, sizeof text, "UI1:%u", v.bVal);
      return text;
    case VT_BOOL:
      // VARIANT_TRUE prints as -1 and VARIANT_FALSE as 0.
      std::snprintf(text, sizeof text, "BOOL:%d", v.boolVal);
      return text;
    case VT_R8:
      std::snprintf(text, sizeof text, "R8:%.17g", v.dblVal);
      return text;
    case VT_BSTR:
      return "BSTR:" + narrow(v.bstrVal);
    case VT_UNKNOWN:
      // Interface pointers show only whether they are null, not which object they point to.
      return v.punkVal ? "UNKNOWN" : "UNKNOWN:null";
    case VT_DISPATCH:
      return v.pdispVal ? "DISPATCH" : "DISPATCH:null";
    default:
      // Any other type prints as its raw number, so the bad type prints as "vt:15".
      std::snprintf(text, sizeof text, "vt:%u", v.vt);
      return text;
  }
}

// A VT_I4 holding kPoison: it owns nothing, so overwriting or clearing it needs no release.
VARIANT poisoned() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = kPoison;
  return v;
}

const std::string kUntouched = "I4:-559038737";

// A source value of one of the simple types, built fresh for each case.
struct Source {
  // A plain description of a value; make builds a fresh VARIANT from it each time, so every case
  // gets a BSTR of its own.
  VARTYPE vt;
  long long integer;
  const WCHAR* text;  // for VT_BSTR
  UINT length;        // BSTR length when the text has embedded NULs, else 0
  double real;        // for VT_R8
};

Source empty() {
  return {VT_EMPTY, 0, nullptr, 0, 0};
}
Source null() {
  return {VT_NULL, 0, nullptr, 0, 0};
}
Source i2(SHORT value) {
  return {VT_I2, value, nullptr, 0, 0};
}
Source i4(LONG value) {
  return {VT_I4, value, nullptr, 0, 0};
}
Source ui1(BYTE value) {
  return {VT_UI1, value, nullptr, 0, 0};
}
Source boolean(VARIANT_BOOL value) {
  return {VT_BOOL, value, nullptr, 0, 0};
}
Source r8(double value) {
  return {VT_R8, 0, nullptr, 0, value};
}
// A length of 0 makes make read the text up to its first NUL; a nonzero length keeps embedded
// NULs.
Source bstr(const WCHAR* text, UINT length = 0) {
  return {VT_BSTR, 0, text, length, 0};
}
// Type 15 is not a VARIANT type: conversions refuse it with DISP_E_BADVARTYPE and so does
// VariantClear, which is why the tests never clear such a source.
Source badType() {
  return {15, 0, nullptr, 0, 0};
}

// Only the union member that matches vt is written; VT_EMPTY, VT_NULL and type 15 keep the
// VariantInit state. A VT_BSTR result owns its new string and must be cleared.
VARIANT make(const Source& source) {
  VARIANT v;
  VariantInit(&v);
  v.vt = source.vt;
  switch (source.vt) {
    case VT_I2:
      v.iVal = static_cast<SHORT>(source.integer);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(source.integer);
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(source.integer);
      break;
    case VT_BOOL:
      v.boolVal = static_cast<VARIANT_BOOL>(source.integer);
      break;
    case VT_R8:
      v.dblVal = source.real;
      break;
    case VT_BSTR:
      v.bstrVal = source.length ? SysAllocStringLen(source.text, source.length)
                                : SysAllocString(source.text);
      break;
    default:
      break;
  }
  return v;
}

// expected is describe's text for the destination after the call, and hr the exact result.
struct ConversionCase {
  Source source;
  USHORT flags;
  VARTYPE vt;
  HRESULT hr;
  std::string expected;  // the destination afterwards
};

const std::vector<ConversionCase>& conversionCases() {
  // Built once, on first call, and shared by the table test and the in-place test. Sample traces:
  // "2.5" gives I4 2 and "3.5" gives 4 (half to even); "&HFFFF" gives I4 65535 but I2 -1, since
  // hex fills the target's 16 bits; VARIANT_TRUE to UI1 gives 255, its -1 truncated to a byte.
  static const std::vector<ConversionCase> cases = {
      // VT_EMPTY converts to the zero of every value type.
      {empty(), 0, VT_EMPTY, S_OK, "EMPTY"},
      {empty(), 0, VT_NULL, S_OK, "NULL"},
      {empty(), 0, VT_I2, S_OK, "I2:0"},
      {empty(), 0, VT_I4, S_OK, "I4:0"},
      {empty(), 0, VT_UI1, S_OK, "UI1:0"},
      {empty(), 0, VT_BOOL, S_OK, "BOOL:0"},
      {empty(), 0, VT_BSTR, S_OK, "BSTR:"},
      {empty(), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, kUntouched},
      {empty(), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, kUntouched},
      {empty(), 0, VT_ARRAY | VT_BSTR, DISP_E_TYPEMISMATCH, kUntouched},
      // VT_NULL converts to nothing but itself.
      {null(), 0, VT_NULL, S_OK, "NULL"},
      {null(), 0, VT_EMPTY, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_I2, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_UI1, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_BOOL, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_BSTR, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, kUntouched},
      {null(), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, kUntouched},
      // Integers.
      {i2(-7), 0, VT_I4, S_OK, "I4:-7"},
      {i2(-7), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {i2(-7), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {i2(-7), 0, VT_BSTR, S_OK, "BSTR:-7"},
      {i2(-7), 0, VT_EMPTY, S_OK, "EMPTY"},
      {i2(-7), 0, VT_NULL, S_OK, "NULL"},
      {i2(-7), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, kUntouched},
      {i2(-7), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, kUntouched},
      {i2(-7), 0, VT_ARRAY | VT_BSTR, DISP_E_TYPEMISMATCH, kUntouched},
      {i4(42), 0, VT_BSTR, S_OK, "BSTR:42"},
      {i4(42), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "BSTR:42"},
      {i4(70000), 0, VT_I2, DISP_E_OVERFLOW, kUntouched},
      {i4(-32768), 0, VT_I2, S_OK, "I2:-32768"},
      {i4(-1), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {i4(255), 0, VT_UI1, S_OK, "UI1:255"},
      {i4(256), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {i4(0), 0, VT_BOOL, S_OK, "BOOL:0"},
      {i4(70000), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {i4(-2147483647 - 1), 0, VT_BSTR, S_OK, "BSTR:-2147483648"},
      {ui1(200), 0, VT_I2, S_OK, "I2:200"},
      {ui1(200), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {ui1(200), 0, VT_BSTR, S_OK, "BSTR:200"},
      // Booleans: text "-1"/"0" unless a Boolean flag asks for words.
      {boolean(VARIANT_TRUE), 0, VT_BSTR, S_OK, "BSTR:-1"},
      {boolean(VARIANT_FALSE), 0, VT_BSTR, S_OK, "BSTR:0"},
      {boolean(VARIANT_TRUE), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "BSTR:True"},
      {boolean(VARIANT_FALSE), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "BSTR:False"},
      {boolean(VARIANT_TRUE), VARIANT_LOCALBOOL, VT_BSTR, S_OK, "BSTR:True"},
      {boolean(VARIANT_TRUE), VARIANT_NOVALUEPROP, VT_BSTR, S_OK, "BSTR:-1"},
      {boolean(VARIANT_TRUE), 0, VT_I2, S_OK, "I2:-1"},
      {boolean(VARIANT_TRUE), 0, VT_I4, S_OK, "I4:-1"},
      {boolean(VARIANT_TRUE), 0, VT_UI1, S_OK, "UI1:255"},  // truncated, not range-checked
      {boolean(VARIANT_FALSE), 0, VT_UI1, S_OK, "UI1:0"},
      {boolean(VARIANT_TRUE), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, kUntouched},
      // Text to numbers: blanks, signs, separators, rounding half to even.
      {bstr(WIDE("42")), 0, VT_I2, S_OK, "I2:42"},
      {bstr(WIDE(" 42 ")), 0, VT_I4, S_OK, "I4:42"},
      {bstr(WIDE("\t42\t")), 0, VT_I4, S_OK, "I4:42"},
      {bstr(WIDE("+5")), 0, VT_I4, S_OK, "I4:5"},
      {bstr(WIDE("-5")), 0, VT_I4, S_OK, "I4:-5"},
      {bstr(WIDE("5-")), 0, VT_I4, S_OK, "I4:-5"},
      {bstr(WIDE("(5)")), 0, VT_I4, S_OK, "I4:-5"},
      {bstr(WIDE("$5")), 0, VT_I4, S_OK, "I4:5"},
      {bstr(WIDE("1,000")), 0, VT_I4, S_OK, "I4:1000"},
      {bstr(WIDE("00042")), 0, VT_I4, S_OK, "I4:42"},
      {bstr(WIDE("1.5")), 0, VT_I4, S_OK, "I4:2"},
      {bstr(WIDE("2.5")), 0, VT_I4, S_OK, "I4:2"},
      {bstr(WIDE("3.5")), 0, VT_I4, S_OK, "I4:4"},
      {bstr(WIDE("-2.5")), 0, VT_I4, S_OK, "I4:-2"},
      {bstr(WIDE("0.5")), 0, VT_I4, S_OK, "I4:0"},
      {bstr(WIDE(".5")), 0, VT_I4, S_OK, "I4:0"},
      {bstr(WIDE("1.49999")), 0, VT_I4, S_OK, "I4:1"},
      {bstr(WIDE("1e3")), 0, VT_I4, S_OK, "I4:1000"},
      {bstr(WIDE("1.5E1")), 0, VT_I2, S_OK, "I2:15"},
      {bstr(WIDE("1e-1")), 0, VT_I4, S_OK, "I4:0"},
      {bstr(WIDE("&H10")), 0, VT_I4, S_OK, "I4:16"},
      {bstr(WIDE("&h10")), 0, VT_I4, S_OK, "I4:16"},
      {bstr(WIDE("&O17")), 0, VT_I4, S_OK, "I4:15"},
      {bstr(WIDE("&HFFFF")), 0, VT_I4, S_OK, "I4:65535"},
      {bstr(WIDE("&HFFFF")), 0, VT_I2, S_OK, "I2:-1"},  // hex fills the type's bits
      {bstr(WIDE("&HFFFFFFFF")), 0, VT_I4, S_OK, "I4:-1"},
      {bstr(WIDE("&H100")), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("70000")), 0, VT_I2, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("32767")), 0, VT_I2, S_OK, "I2:32767"},
      {bstr(WIDE("32768")), 0, VT_I2, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("32767.5")), 0, VT_I2, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("-32768.5")), 0, VT_I2, S_OK, "I2:-32768"},
      {bstr(WIDE("2147483647")), 0, VT_I4, S_OK, "I4:2147483647"},
      {bstr(WIDE("2147483648")), 0, VT_I4, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("-2147483648")), 0, VT_I4, S_OK, "I4:-2147483648"},
      {bstr(WIDE("255")), 0, VT_UI1, S_OK, "UI1:255"},
      {bstr(WIDE("256")), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("-1")), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("1e400")), 0, VT_I4, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("12\0abc"), 6), 0, VT_I4, S_OK, "I4:12"},  // read up to the first NUL
      {bstr(WIDE("")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("  ")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("abc")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("12abc")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("1 2")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("0x10")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("1e")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("1.5.5")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("--5")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("(5")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("&H")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("True")), 0, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("1.5")), 0, VT_R8, S_OK, "R8:1.5"},
      // Text to Boolean: the words, or any number.
      {bstr(WIDE("True")), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {bstr(WIDE("true")), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {bstr(WIDE("FALSE")), 0, VT_BOOL, S_OK, "BOOL:0"},
      {bstr(WIDE("#TRUE#")), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {bstr(WIDE(" True ")), 0, VT_BOOL, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("Yes")), 0, VT_BOOL, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("2")), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {bstr(WIDE("0")), 0, VT_BOOL, S_OK, "BOOL:0"},
      {bstr(WIDE("0.0")), 0, VT_BOOL, S_OK, "BOOL:0"},
      {bstr(WIDE("0.1")), 0, VT_BOOL, S_OK, "BOOL:-1"},
      {bstr(WIDE("")), 0, VT_BOOL, DISP_E_TYPEMISMATCH, kUntouched},
      // Text to text and to the non-value types.
      {bstr(WIDE("a\0b"), 3), 0, VT_BSTR, S_OK, "BSTR:a\\u0000b"},
      {bstr(WIDE("abc")), 0, VT_EMPTY, S_OK, "EMPTY"},
      {bstr(WIDE("abc")), 0, VT_NULL, S_OK, "NULL"},
      {bstr(WIDE("abc")), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("abc")), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, kUntouched},
      {bstr(WIDE("abc")), 0, VT_ARRAY | VT_BSTR, DISP_E_TYPEMISMATCH, kUntouched},
      // Floating values: rounding half to even, 15 significant digits.
      {r8(2.5), 0, VT_I4, S_OK, "I4:2"},
      {r8(-1.5), 0, VT_I2, S_OK, "I2:-2"},
      {r8(255.5), 0, VT_UI1, DISP_E_OVERFLOW, kUntouched},
      {r8(2.5), 0, VT_BSTR, S_OK, "BSTR:2.5"},
      {r8(0.1), 0, VT_BSTR, S_OK, "BSTR:0.1"},
      {r8(1.0 / 3), 0, VT_BSTR, S_OK, "BSTR:0.333333333333333"},
      {r8(1.5e-7), 0, VT_BSTR, S_OK, "BSTR:1.5E-07"},
      {r8(1e20), 0, VT_BSTR, S_OK, "BSTR:1E+20"},
      {r8(123456789012345.0), 0, VT_BSTR, S_OK, "BSTR:123456789012345"},
      {i4(7), 0, VT_R8, S_OK, "R8:7"},
      // Types that are not VARIANT types, and targets with no conversion.
      {badType(), 0, VT_I4, DISP_E_BADVARTYPE, kUntouched},
      {badType(), 0, VT_EMPTY, DISP_E_BADVARTYPE, kUntouched},
      {i4(1), 0, 15, DISP_E_BADVARTYPE, kUntouched},
      {i4(1), 0, 0xFFF, DISP_E_BADVARTYPE, kUntouched},
      {i4(1), 0, VT_VECTOR | VT_I4, DISP_E_BADVARTYPE, kUntouched},
      {i4(1), 0, VT_ARRAY | VT_EMPTY, DISP_E_BADVARTYPE, kUntouched},
      {i4(1), 0, VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {i4(1), 0, VT_ERROR, DISP_E_TYPEMISMATCH, kUntouched},
      {i4(1), 0, VT_VARIANT, DISP_E_TYPEMISMATCH, kUntouched},
  };
  // A reference to the static table, valid for the rest of the program.
  return cases;
}

// Builds a fresh source only to describe it, then clears it unless its type is 15, which
// VariantClear would refuse.
std::string caseName(const ConversionCase& c) {
  VARIANT source = make(c.source);
  std::string name =
      describe(source) + " -> vt " + std::to_string(c.vt) + " flags " + std::to_string(c.flags);
  if (source.vt != 15) VariantClear(&source);
  return name;
}

TEST(ConformanceVariant, ChangeTypeTable) {
  for (const ConversionCase& c : conversionCases()) {
    VARIANT source = make(c.source);
    // A poisoned destination makes an untouched one read as kUntouched after a failure.
    VARIANT dest = poisoned();
    EXPECT_EQ(VariantChangeTypeEx(&dest, &source, kEnglishUs, c.flags, c.vt), c.hr) << caseName(c);
    EXPECT_EQ(describe(dest), c.expected) << caseName(c);
    if (source.vt != 15) VariantClear(&source);
    // Frees whatever BSTR or interface reference the conversion put into the destination.
    VariantClear(&dest);
  }
}

// The same conversions in place (destination == source): a success replaces
// the value, a failure leaves the source as it was.
TEST(ConformanceVariant, ChangeTypeInPlace) {
  for (const ConversionCase& c : conversionCases()) {
    // Bad-type sources are skipped, since VariantClear would refuse to clear them afterwards.
    if (c.source.vt == 15) continue;
    VARIANT value = make(c.source);
    // A second copy of the source gives the text expected after a failed conversion, since value
    // itself may be replaced.
    VARIANT original = make(c.source);
    EXPECT_EQ(VariantChangeTypeEx(&value, &value, kEnglishUs, c.flags, c.vt), c.hr) << caseName(c);
    // On success the table's text is expected; on failure the source as it was, so null() to VT_I4
    // still reads "NULL", not kUntouched.
    EXPECT_EQ(describe(value), SUCCEEDED(c.hr) ? c.expected : describe(original)) << caseName(c);
    VariantClear(&value);
    VariantClear(&original);
  }
}

TEST(ConformanceVariant, ChangeTypeUsesTheUserLocaleForIntegers) {
  VARIANT source = make(bstr(WIDE(" -12 ")));
  VARIANT dest = poisoned();
  // The third argument is the flags; VariantChangeType takes no locale and uses the user default,
  // and blanks and a leading minus parse in any locale.
  ASSERT_EQ(VariantChangeType(&dest, &source, 0, VT_I4), S_OK);
  EXPECT_EQ(describe(dest), "I4:-12");
  // In place: dest goes from I4 to a BSTR holding the same number.
  ASSERT_EQ(VariantChangeType(&dest, &dest, 0, VT_BSTR), S_OK);
  EXPECT_EQ(describe(dest), "BSTR:-12");
  VariantClear(&dest);
  VariantClear(&source);
}

TEST(ConformanceVariant, FailureKeepsADestinationString) {
  VARIANT source = make(null());
  VARIANT dest = make(bstr(WIDE("old")));
  // The failed conversion neither frees nor replaces the BSTR already in dest, so it is still
  // there to clear.
  EXPECT_EQ(VariantChangeType(&dest, &source, 0, VT_I2), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(describe(dest), "BSTR:old");
  VariantClear(&dest);
}

TEST(ConformanceVariant, InvalidDestinationTypeIsRefused) {
  VARIANT source = make(i4(5));
  VARIANT dest;
  VariantInit(&dest);
  // A destination of type 15 is refused before anything is written; it owns nothing, so it is not
  // cleared afterwards.
  dest.vt = 15;
  dest.lVal = 1;
  EXPECT_EQ(VariantChangeType(&dest, &source, 0, VT_I2), DISP_E_BADVARTYPE);
  EXPECT_EQ(dest.vt, 15);
  EXPECT_EQ(dest.lVal, 1);
}

TEST(ConformanceVariant, ByReferenceSourceIsRead) {
  LONG value = 5;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BYREF | VT_I4;
  // byref points at a local LONG: the conversion reads 5 through the pointer, and the source owns
  // nothing, so it is not cleared.
  source.byref = &value;
  VARIANT dest = poisoned();
  ASSERT_EQ(VariantChangeType(&dest, &source, 0, VT_BSTR), S_OK);
  EXPECT_EQ(describe(dest), "BSTR:5");
  VariantClear(&dest);
}

// ---------------------------------------------------------------------------
// Objects.

// A dispatch object whose default property returns `value`; it counts its
// references, QueryInterface calls and Invoke calls.
struct ValueObject : IDispatch {
  // refs starts at 1 for the test's own reference; the tests compare it with 1 to check that every
  // AddRef was matched by a Release.
  LONG refs = 1;
  int queries = 0;
  int invokes = 0;
  bool dispatch = true;  // whether QueryInterface offers IDispatch
  HRESULT invokeResult = S_OK;
  // What Invoke returns as the default property; freed when the object is destroyed.
  VARIANT value;
  // The last* fields record the most recent Invoke; lastArgs stays 99 when Invoke got no
  // DISPPARAMS.
  DISPID lastMember = -1;
  WORD lastFlags = 0;
  UINT lastArgs = 99;

  ValueObject() { VariantInit(&value); }
  ~ValueObject() { VariantClear(&value); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    ++queries;
    // IUnknown is always offered and IDispatch only while dispatch is true; both hand out the same
    // pointer with one reference added, and a refusal writes null as COM requires.
    if (IsEqualIID(riid, IID_IUnknown) || (dispatch && IsEqualIID(riid, IID_IDispatch))) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Release only counts and never deletes, because every ValueObject is a local that ends with its
  // scope.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    ++invokes;
    lastMember = member;
    lastFlags = flags;
    lastArgs = params != nullptr ? params->cArgs : 99;
    if (FAILED(invokeResult)) return invokeResult;
    // A failing invokeResult is returned before anything is written; otherwise VariantCopy gives
    // the caller its own copy of value, such as a fresh BSTR.
    return result != nullptr ? VariantCopy(result, &value) : S_OK;
  }
};

// Wraps the pointer without AddRef, so the VARIANT borrows the test's reference and the tests
// never clear it.
VARIANT holding(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  return v;
}

// Same as holding, for VT_UNKNOWN: no AddRef, never cleared.
VARIANT holdingUnknown(IUnknown* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = object;
  return v;
}

TEST(ConformanceVariant, DispatchConvertsThroughItsDefaultProperty) {
  // returned is what the default property gives back; the conversion reads it, then converts it to
  // vt, so BSTR "70000" read and converted to I2 overflows.
  const struct {
    Source returned;
    HRESULT invokeResult;
    VARTYPE vt;
    HRESULT hr;
    std::string expected;
  } cases[] = {
      {i4(42), S_OK, VT_I2, S_OK, "I2:42"},
      {i4(42), S_OK, VT_BSTR, S_OK, "BSTR:42"},
      {i4(42), S_OK, VT_BOOL, S_OK, "BOOL:-1"},
      {bstr(WIDE("70000")), S_OK, VT_I2, DISP_E_OVERFLOW, kUntouched},
      {bstr(WIDE("70000")), S_OK, VT_I4, S_OK, "I4:70000"},
      {empty(), S_OK, VT_BSTR, S_OK, "BSTR:"},
      {null(), S_OK, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      // A failing property read is reported as a type mismatch.
      {i4(42), DISP_E_MEMBERNOTFOUND, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
  };
  for (const auto& c : cases) {
    ValueObject object;
    // value was only VariantInit'ed, so overwriting it drops nothing.
    object.value = make(c.returned);
    object.invokeResult = c.invokeResult;
    VARIANT source = holding(&object);
    VARIANT dest = poisoned();
    // The conversion reads the default property by calling Invoke once with DISPID_VALUE,
    // DISPATCH_PROPERTYGET and no arguments, as the checks below require.
    EXPECT_EQ(VariantChangeTypeEx(&dest, &source, kEnglishUs, 0, c.vt), c.hr) << c.expected;
    EXPECT_EQ(describe(dest), c.expected);
    EXPECT_EQ(object.invokes, 1);
    EXPECT_EQ(object.lastMember, DISPID_VALUE);
    EXPECT_EQ(object.lastFlags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(object.lastArgs, 0u);
    VariantClear(&dest);
    // With dest cleared, refs is back at 1, so the conversion released every reference it took.
    EXPECT_EQ(object.refs, 1) << "references balance";
  }
}

TEST(ConformanceVariant, DispatchWithoutValuePropertyFlag) {
  ValueObject object;
  object.value = make(i4(42));
  VARIANT source = holding(&object);
  VARIANT dest = poisoned();
  // VARIANT_NOVALUEPROP stops the default-property read: the conversion to I4 fails as a mismatch
  // and Invoke is never called.
  EXPECT_EQ(VariantChangeType(&dest, &source, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(describe(dest), kUntouched);
  EXPECT_EQ(object.invokes, 0);
  // Converting to VT_DISPATCH itself still works under the flag: the same pointer is copied with
  // one AddRef, bringing refs to 2.
  ASSERT_EQ(VariantChangeType(&dest, &source, VARIANT_NOVALUEPROP, VT_DISPATCH), S_OK);
  EXPECT_EQ(dest.pdispVal, static_cast<IDispatch*>(&object));
  EXPECT_EQ(object.refs, 2);
  VariantClear(&dest);
  EXPECT_EQ(object.refs, 1);
}

TEST(ConformanceVariant, InterfacesConvertByQueryInterface) {
  ValueObject object;
  VARIANT asDispatch = holding(&object);
  VARIANT dest = poisoned();
  // Dispatch to IUnknown asks the object for IUnknown.
  ASSERT_EQ(VariantChangeType(&dest, &asDispatch, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(describe(dest), "UNKNOWN");
  EXPECT_EQ(object.queries, 1);
  EXPECT_EQ(object.refs, 2);
  VariantClear(&dest);

  // IUnknown to dispatch asks for IDispatch; IUnknown has no value.
  VARIANT asUnknown = holdingUnknown(&object);
  dest = poisoned();
  // From VT_UNKNOWN the conversion queries for IDispatch, which object offers because dispatch is
  // true.
  ASSERT_EQ(VariantChangeType(&dest, &asUnknown, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(describe(dest), "DISPATCH");
  VariantClear(&dest);
  dest = poisoned();
  // A VT_UNKNOWN is never invoked for a value, so both conversions fail without writing dest.
  EXPECT_EQ(VariantChangeType(&dest, &asUnknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&dest, &asUnknown, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object.invokes, 0);

  ValueObject plain;
  plain.dispatch = false;
  VARIANT plainUnknown = holdingUnknown(&plain);
  // plain refuses IDispatch, and the conversion returns QueryInterface's E_NOINTERFACE unchanged,
  // leaving dest poisoned.
  EXPECT_EQ(VariantChangeType(&dest, &plainUnknown, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(describe(dest), kUntouched);
  EXPECT_EQ(plain.queries, 1);
  // Both counts are back at 1: the failed query added nothing, and each successful result was
  // cleared.
  EXPECT_EQ(object.refs, 1);
  EXPECT_EQ(plain.refs, 1);
}

TEST(ConformanceVariant, NullInterfacePointers) {
  const struct {
    VARTYPE sourceType;
    VARTYPE vt;
    HRESULT hr;
    std::string expected;
  } cases[] = {
      {VT_UNKNOWN, VT_UNKNOWN, S_OK, "UNKNOWN:null"},
      {VT_UNKNOWN, VT_DISPATCH, S_OK, "DISPATCH:null"},
      {VT_UNKNOWN, VT_I4, DISP_E_TYPEMISMATCH, kUntouched},
      {VT_UNKNOWN, VT_EMPTY, S_OK, "EMPTY"},
      {VT_DISPATCH, VT_DISPATCH, S_OK, "DISPATCH:null"},
      {VT_DISPATCH, VT_UNKNOWN, S_OK, "UNKNOWN:null"},
      {VT_DISPATCH, VT_NULL, S_OK, "NULL"},
      // A null dispatch has no value to read; the platform calls that a
      // bad type rather than a mismatch.
      {VT_DISPATCH, VT_I4, DISP_E_BADVARTYPE, kUntouched},
      {VT_DISPATCH, VT_BSTR, DISP_E_BADVARTYPE, kUntouched},
  };
  // Each source holds a null pointer, so neither sources nor results hold anything to release.
  for (const auto& c : cases) {
    VARIANT source;
    VariantInit(&source);
    source.vt = c.sourceType;
    source.punkVal = nullptr;
    VARIANT dest = poisoned();
    EXPECT_EQ(VariantChangeType(&dest, &source, 0, c.vt), c.hr) << c.sourceType << "->" << c.vt;
    EXPECT_EQ(describe(dest), c.expected) << c.sourceType << "->" << c.vt;
  }
}

// ---------------------------------------------------------------------------
// Arrays.

SAFEARRAY* stringArray(std::initializer_list<const WCHAR*> items) {
  // A zero-based vector sized to the list; SafeArrayPutElement stores its own copy of each BSTR,
  // so the local string is freed at once and the array owns the copies.
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  LONG index = 0;
  for (const WCHAR* item : items) {
    BSTR text = SysAllocString(item);
    SafeArrayPutElement(array, &index, text);
    SysFreeString(text);
    ++index;
  }
  return array;
}

TEST(ConformanceVariant, StringArraysConvertOnlyToThemselves) {
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_ARRAY | VT_BSTR;
  source.parray = stringArray({WIDE("7"), WIDE("x")});
  const VARTYPE targets[] = {VT_EMPTY, VT_NULL, VT_I2,      VT_I4,       VT_UI1,
                             VT_BOOL,  VT_BSTR, VT_UNKNOWN, VT_DISPATCH, VT_ARRAY | VT_I4};
  // Every target but the array's own type fails as a mismatch and leaves dest poisoned.
  for (VARTYPE vt : targets) {
    VARIANT dest = poisoned();
    EXPECT_EQ(VariantChangeType(&dest, &source, 0, vt), DISP_E_TYPEMISMATCH) << vt;
    EXPECT_EQ(describe(dest), kUntouched) << vt;
  }
  VARIANT dest = poisoned();
  ASSERT_EQ(VariantChangeType(&dest, &source, 0, VT_ARRAY | VT_BSTR), S_OK);
  ASSERT_EQ(dest.vt, VT_ARRAY | VT_BSTR);
  // Success builds a new SAFEARRAY rather than sharing the source's.
  EXPECT_NE(dest.parray, source.parray) << "a deep copy";
  BSTR item = nullptr;
  LONG index = 1;
  // SafeArrayGetElement returns its own copy of the BSTR, freed just below.
  ASSERT_EQ(SafeArrayGetElement(dest.parray, &index, &item), S_OK);
  EXPECT_EQ(WideString(item, SysStringLen(item)), WideString(WIDE("x")));
  SysFreeString(item);
  VariantClear(&dest);
  VariantClear(&source);
}

// ---------------------------------------------------------------------------
// VariantInit, VariantClear, VariantCopy.

TEST(ConformanceVariant, InitMakesEmpty) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.lVal = kPoison;
  // Only vt is checked, since VariantInit is relied on to set the type alone.
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(ConformanceVariant, ClearChecksTheType) {
  const struct {
    VARTYPE vt;
    HRESULT hr;
  } cases[] = {
      {VT_EMPTY, S_OK},
      {VT_NULL, S_OK},
      {VT_I4, S_OK},
      {VT_ERROR, S_OK},
      {VT_DECIMAL, S_OK},
      {VT_UINT, S_OK},
      {VT_CLSID, S_OK},  // clearable, though not a VARIANT value type
      {VT_BYREF | VT_I4, S_OK},
      {VT_BYREF | VT_BSTR, S_OK},
      {15, DISP_E_BADVARTYPE},
      {24, DISP_E_BADVARTYPE},
      {0xFFF, DISP_E_BADVARTYPE},
      {VT_ARRAY | VT_EMPTY, DISP_E_BADVARTYPE},
      {VT_BYREF | VT_NULL, DISP_E_BADVARTYPE},
      {VT_VECTOR | VT_I4, DISP_E_BADVARTYPE},
      {VT_RESERVED | VT_I4, DISP_E_BADVARTYPE},
  };
  // Each case pairs a type with poisoned value bits; a success leaves vt as VT_EMPTY with lVal
  // still kPoison, so VariantClear resets the type without zeroing the value, and the by-reference
  // types are cleared without following their pointer.
  for (const auto& c : cases) {
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    v.lVal = kPoison;
    EXPECT_EQ(VariantClear(&v), c.hr) << c.vt;
    // A refused VARIANT is left alone; a cleared one keeps its value bits.
    EXPECT_EQ(v.vt, SUCCEEDED(c.hr) ? VARTYPE{VT_EMPTY} : c.vt) << c.vt;
    EXPECT_EQ(v.lVal, kPoison) << c.vt;
  }
}

TEST(ConformanceVariant, ClearReleasesWhatItOwns) {
  ValueObject object;
  VARIANT v = holding(&object);
  // After the AddRef refs is 2, one of them owned by v; VariantClear releases that one, back to 1.
  object.AddRef();
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1);

  VARIANT byReference;
  VariantInit(&byReference);
  IUnknown* pointer = &object;
  byReference.vt = VT_BYREF | VT_UNKNOWN;
  // byref points at a local pointer; clearing releases nothing through it, so refs stays at 1.
  byReference.byref = &pointer;
  ASSERT_EQ(VariantClear(&byReference), S_OK);
  EXPECT_EQ(object.refs, 1) << "a by-reference value is not owned";

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_BSTR;
  array.parray = stringArray({WIDE("a")});
  // The VARIANT owns the array, so VariantClear destroys it along with its BSTR copies.
  EXPECT_EQ(VariantClear(&array), S_OK);  // the sanitizers check the array is freed
}

TEST(ConformanceVariant, CopyIsDeep) {
  VARIANT source = make(bstr(WIDE("a\0b"), 3));
  VARIANT dest = poisoned();
  // VariantCopy allocates a new BSTR of the same length, embedded NUL included.
  ASSERT_EQ(VariantCopy(&dest, &source), S_OK);
  ASSERT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, source.bstrVal);
  EXPECT_EQ(describe(dest), "BSTR:a\\u0000b");

  // Copying over a destination releases what it held.
  ValueObject object;
  VARIANT held = holding(&object);
  object.AddRef();
  // held is cleared first, dropping its reference so refs is back at 1, then receives a copy of
  // the BSTR.
  ASSERT_EQ(VariantCopy(&held, &source), S_OK);
  EXPECT_EQ(object.refs, 1);
  VariantClear(&held);

  VARIANT asDispatch = holding(&object);
  // dest's BSTR from above is freed and the interface copied with an AddRef, bringing refs to 2.
  ASSERT_EQ(VariantCopy(&dest, &asDispatch), S_OK);
  EXPECT_EQ(object.refs, 2);
  VariantClear(&dest);
  EXPECT_EQ(object.refs, 1);

  // Copying a VARIANT onto itself leaves the string intact instead of freeing it before reading
  // it.
  ASSERT_EQ(VariantCopy(&source, &source), S_OK);
  EXPECT_EQ(describe(source), "BSTR:a\\u0000b");
  VariantClear(&source);

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_BSTR;
  array.parray = stringArray({WIDE("a"), WIDE("b")});
  ASSERT_EQ(VariantCopy(&dest, &array), S_OK);
  EXPECT_NE(dest.parray, array.parray);
  // The copy is deep down to the elements: each BSTR in the new array is a new allocation.
  EXPECT_NE(static_cast<BSTR*>(dest.parray->pvData)[0],
            static_cast<BSTR*>(array.parray->pvData)[0]);
  VariantClear(&dest);
  VariantClear(&array);
}

TEST(ConformanceVariant, CopyRefusesBadTypes) {
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 15;
  VARIANT dest = make(bstr(WIDE("kept")));
  // A bad source is refused and dest keeps its BSTR.
  EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(describe(dest), "BSTR:kept");
  VariantClear(&dest);

  VARIANT source = make(i4(3));
  bad.lVal = 9;
  // A bad destination is refused before anything is written; bad owns nothing and is not cleared,
  // since VariantClear would refuse type 15.
  EXPECT_EQ(VariantCopy(&bad, &source), DISP_E_BADVARTYPE);
  EXPECT_EQ(bad.vt, 15);
  EXPECT_EQ(bad.lVal, 9);
}

}  // namespace
