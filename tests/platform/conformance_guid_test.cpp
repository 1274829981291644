// Conformance of GUID creation and the registry text form of GUIDs: the same
// assertions hold on the host layer and on Windows (under Wine).
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

std::u16string text(const WCHAR* wide) {
  std::u16string out;
  for (; *wide != 0; ++wide) out += static_cast<char16_t>(*wide);
  return out;
}

TEST(ConformanceGuid, StringFromGuid2WritesTheRegistryForm) {
  const GUID guid = {0x1BE41572, 0x91DD, 0x11D1, {0xAE, 0xB2, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};
  struct Case {
    int size;
    int result;
  };
  // 39 units: braces, 32 digits, 4 hyphens and the NUL; one unit less
  // writes nothing.
  for (const Case c : {Case{128, 39}, Case{39, 39}, Case{38, 0}, Case{0, 0}}) {
    WCHAR buffer[128];
    for (WCHAR& unit : buffer) unit = 0x2A;
    EXPECT_EQ(StringFromGUID2(guid, buffer, c.size), c.result) << c.size;
    if (c.result != 0) {
      EXPECT_EQ(text(buffer), u"{1BE41572-91DD-11D1-AEB2-00C04FB68820}");
    }
  }
}

TEST(ConformanceGuid, CoCreateGuidMakesDistinctRandomGuids) {
  GUID first{};
  GUID second{};
  ASSERT_EQ(CoCreateGuid(&first), S_OK);
  ASSERT_EQ(CoCreateGuid(&second), S_OK);
  EXPECT_FALSE(IsEqualGUID(first, second));
  for (const GUID& guid : {first, second}) {
    EXPECT_EQ(guid.Data3 >> 12, 4);         // version 4: random
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);  // the standard variant
  }
}

}  // namespace
