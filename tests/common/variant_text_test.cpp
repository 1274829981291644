/*
 * Checks that variantToWide renders integer, boolean, empty, null, string and array VARIANTs as
 * wide text, and that bstrToWide stops at the first NUL and turns a null BSTR into empty text.
 * Each table case fills the VARIANT of its own VariantHolder through receive() and reads it back
 * through get().
 */
#include "common/variant_text.h"

#include <gtest/gtest.h>

#include "common/variant_holder.h"

namespace tessel {
namespace {

TEST(VariantToWide, Table) {
  struct Case {
    const char* name;
    // Sets vt and the matching union member; the string and array cases allocate their payload
    // here.
    void (*fill)(VARIANT&);
    WideString expected;
  };
  const Case cases[] = {
      {"i4",
       [](VARIANT& v) {
         v.vt = VT_I4;
         v.lVal = 42;
       },
       WIDE("42")},
      {"negative i2",
       [](VARIANT& v) {
         v.vt = VT_I2;
         v.iVal = -7;
       },
       WIDE("-7")},
      {"ui1",
       [](VARIANT& v) {
         v.vt = VT_UI1;
         v.bVal = 255;
       },
       WIDE("255")},
      {"bool true",
       [](VARIANT& v) {
         // VARIANT_TRUE is -1 as a VARIANT_BOOL, so a true bool renders as "-1".
         v.vt = VT_BOOL;
         v.boolVal = VARIANT_TRUE;
       },
       WIDE("-1")},
      {"empty", [](VARIANT& v) { v.vt = VT_EMPTY; }, WIDE("")},
      {"null", [](VARIANT& v) { v.vt = VT_NULL; }, WIDE("")},
      {"bstr",
       [](VARIANT& v) {
         v.vt = VT_BSTR;
         v.bstrVal = SysAllocString(WIDE("Fan 1"));
       },
       WIDE("Fan 1")},
      {"bstr with embedded NUL",
       [](VARIANT& v) {
         v.vt = VT_BSTR;
         // The BSTR holds five units, and the expected text stops at the NUL after "ab".
         v.bstrVal = SysAllocStringLen(WIDE("ab\0cd"), 5);
       },
       WIDE("ab")},
      {"array of bstr",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_BSTR;
         v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
       },
       WIDE("")},
  };
  for (const auto& c : cases) {
    VariantHolder value;
    c.fill(*value.receive());
    EXPECT_EQ(variantToWide(value.get()), c.expected) << c.name;
  }
}

TEST(BstrToWide, CutsAtNulAndTakesNullAsEmpty) {
  // A null BSTR gives empty text.
  EXPECT_EQ(bstrToWide(nullptr), WideString{});
  BSTR text = SysAllocStringLen(WIDE("ab\0cd"), 5);
  EXPECT_EQ(bstrToWide(text), WIDE("ab"));
  SysFreeString(text);
}

}  // namespace
}  // namespace tessel
