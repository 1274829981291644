// Output a person can trust: table cells never carry control characters to
// the terminal, and JSON stays JSON whatever the numbers.
#include "cimhost/output.h"

#include <gtest/gtest.h>

namespace tessel::cimhost {
namespace {

TEST(Output, TableCellsEscapeControlCharacters) {
  struct Case {
    const char* text;
    const char* cell;
  } const cases[] = {
      {"plain", "plain"},
      {"clear\x1b[2J screen", "clear\\x1b[2J screen"},
      {"bell\a and nul-free \x7f", "bell\\x07 and nul-free \\x7f"},
      {"line\r\nbreak\ttab", "line break tab"},
      {"C1 \xc2\x9b"
       "31m",
       "C1 \\u009b31m"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // text beyond ASCII stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cellText(Datum::string(c.text)), c.cell) << c.text;
    const std::string table = tableText(Listing{{"Text"}, {{{"Text", Datum::string(c.text)}}}, ""});
    for (const char byte : table) {
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << c.text;
    }
  }
}

TEST(Output, JsonNumbersThatJsonCannotHoldAreStrings) {
  struct Case {
    const char* number;
    const char* json;
  } const cases[] = {
      {"12", "12"},         {"-1.5e+20", "-1.5e+20"}, {"0.5", "0.5"},   {"inf", "\"inf\""},
      {"-inf", "\"-inf\""}, {"nan", "\"nan\""},       {"1.", "\"1.\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonText(Datum::number(c.number)), c.json) << c.number;
}

}  // namespace
}  // namespace tessel::cimhost
