// Typed text to property values: the range and form rules of each CIM type
// at their edges, and what the host shows of the values again.
#include "cimhost/value_text.h"

#include <gtest/gtest.h>

#include "cimhost/command_error.h"

namespace tessel::cimhost {
namespace {

// One case: the CIM type, the text typed for it, and what the host shows after converting it.
struct Conversion {
  CIMTYPE type;
  const char* text;
  const char* shown;  // the value shown again; null: the text is refused
};

// Each type is probed at its limits. For example, CIM_SINT16 accepts "0x7fff" as 32767 but refuses
// "0x8000", one past its maximum, and refuses an empty text, a trailing space and a lone sign.
TEST(CimhostValueText, ConvertsWithinEachTypesRulesAndRefusesTheRest) {
  const Conversion cases[] = {
      {CIM_SINT8, "-128", "-128"},
      {CIM_SINT8, "-129", nullptr},
      {CIM_SINT8, "127", "127"},
      {CIM_UINT8, "255", "255"},
      {CIM_UINT8, "-1", nullptr},
      {CIM_SINT16, "+12", "12"},
      {CIM_SINT16, "0x7fff", "32767"},
      {CIM_SINT16, "0x8000", nullptr},
      {CIM_SINT16, "-32768", "-32768"},
      {CIM_SINT16, "", nullptr},
      {CIM_SINT16, "1 ", nullptr},
      {CIM_SINT16, "-", nullptr},
      {CIM_UINT16, "65535", "65535"},
      {CIM_UINT16, "65536", nullptr},
      {CIM_SINT32, "-2147483648", "-2147483648"},
      {CIM_SINT32, "2147483648", nullptr},
      {CIM_UINT32, "4294967295", "4294967295"},
      {CIM_UINT32, "4294967296", nullptr},
      {CIM_SINT64, "-9223372036854775808", "-9223372036854775808"},
      {CIM_SINT64, "9223372036854775808", nullptr},
      {CIM_UINT64, "18446744073709551615", "18446744073709551615"},
      {CIM_UINT64, "18446744073709551616", nullptr},
      {CIM_UINT64, "-0", nullptr},
      {CIM_REAL32, "1.5", "1.5"},
      {CIM_REAL32, "1e39", nullptr},
      {CIM_REAL64, "-2.5e-3", "-0.0025"},
      {CIM_REAL64, "nan", nullptr},
      {CIM_REAL64, "1,5", nullptr},
      {CIM_BOOLEAN, "True", "TRUE"},
      {CIM_BOOLEAN, "0", "FALSE"},
      {CIM_BOOLEAN, "yes", nullptr},
      {CIM_CHAR16, "\xc3\xa9", "\xc3\xa9"},
      {CIM_CHAR16, "ab", nullptr},
      {CIM_STRING, "", ""},
      {CIM_DATETIME, "20261212101500.000000+060", "20261212101500.000000+060"},
      {CIM_DATETIME, "00000001020304.000000:000", "00000001020304.000000:000"},
      {CIM_DATETIME, "2026121210150.0000000+060", nullptr},
      {CIM_DATETIME, "20261212101500.000000+06", nullptr},
      {CIM_REFERENCE, "VELSYS_Lease.Name=\"a\"", "VELSYS_Lease.Name=\"a\""},
      {CIM_REFERENCE, "VELSYS_Lease.Name=\"a", nullptr},
      {CIM_SINT16 | CIM_FLAG_ARRAY, "{1,-2}", "{1, -2}"},
      {CIM_SINT16 | CIM_FLAG_ARRAY, "{}", "{}"},
      {CIM_SINT16 | CIM_FLAG_ARRAY, "{1,x}", nullptr},
      {CIM_STRING | CIM_FLAG_ARRAY, "1,2", nullptr},
      {CIM_OBJECT, "instance of X {};", nullptr},
  };
  // The trace names the type and the text, so a failing row can be told apart from the rest.
  for (const Conversion& c : cases) {
    SCOPED_TRACE(std::string(typeName(c.type)) + " \"" + c.text + "\"");
    // Refused text must throw CommandError, not return a value.
    if (c.shown == nullptr) {
      EXPECT_THROW(valueFromText(c.type, c.text), CommandError);
      continue;
    }
    // Accepted text is checked through datumOf and cellText, so the expected string is the host's
    // own form. For example, "+12" shows as "12", "-2.5e-3" as "-0.0025", "True" as "TRUE", and
    // "{1,-2}" as "{1, -2}".
    const cim::Value value = valueFromText(c.type, c.text);
    EXPECT_EQ(cellText(datumOf(value.variant(), c.type)), c.shown);
  }
}

}  // namespace
}  // namespace tessel::cimhost
