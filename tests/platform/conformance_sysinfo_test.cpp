// Conformance of the computer-name functions: the same assertions hold on
// the host layer and on Windows (under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace {

std::string computerNameA() {
  char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof buffer;
  EXPECT_TRUE(GetComputerNameA(buffer, &size));
  EXPECT_EQ(size, std::char_traits<char>::length(buffer));
  return std::string(buffer, size);
}

TEST(ConformanceSysinfo, NameIsNetbiosForm) {
  const std::string name = computerNameA();
  ASSERT_FALSE(name.empty());
  EXPECT_LE(name.size(), static_cast<std::size_t>(MAX_COMPUTERNAME_LENGTH));
  for (char c : name) {
    EXPECT_FALSE(c >= 'a' && c <= 'z') << name;  // reported in upper case
    EXPECT_NE(c, '.') << name;                   // no domain part
  }
}

TEST(ConformanceSysinfo, WideFormAgreesWithAnsiForm) {
  const std::string narrow = computerNameA();
  WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  ASSERT_EQ(size, narrow.size());
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    EXPECT_EQ(buffer[i], static_cast<WCHAR>(narrow[i]));
  }
  EXPECT_EQ(buffer[size], 0);
}

TEST(ConformanceSysinfo, SizeBoundaries) {
  const std::string name = computerNameA();
  const auto length = static_cast<DWORD>(name.size());
  struct Case {
    DWORD size;
    BOOL ok;
    DWORD sizeAfter;
  };
  // Room for the name and its NUL succeeds and reports the length; one unit
  // less fails and reports the size needed, NUL included.
  const Case cases[] = {
      {length + 1, TRUE, length},
      {length + 5, TRUE, length},
      {length, FALSE, length + 1},
      {0, FALSE, length + 1},
  };
  for (const Case& c : cases) {
    char narrow[64];
    std::fill(std::begin(narrow), std::end(narrow), '#');
    DWORD size = c.size;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetComputerNameA(narrow, &size), c.ok) << "size " << c.size;
    EXPECT_EQ(size, c.sizeAfter) << "size " << c.size;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    }

    WCHAR wide[64];
    size = c.size;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetComputerNameW(wide, &size), c.ok) << "size " << c.size;
    EXPECT_EQ(size, c.sizeAfter) << "size " << c.size;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    }
  }
}

}  // namespace
