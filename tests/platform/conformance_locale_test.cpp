// Conformance of the runtime's locale and wcsftime in the "C" locale: every
// directive, the flag #, the fields each directive checks, the buffer rules
// and _wsetlocale's names.  What depends on the user's language is checked
// per locale by user_locale_test.cpp.  Buffers are poisoned to show what a
// call writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tests/support/wine.h"

namespace {

// Marks units that wcsftime never wrote; format stops reading at it, and the buffer tests check
// that it survives where nothing may be written.
constexpr WCHAR kPoison = static_cast<WCHAR>(0x5A5A);

// Wine's wcsftime returns the size without writing the NUL when the text
// fills the buffer exactly; the platform's runtime refuses it as too small.
constexpr char kWineFillsWithoutNul[] =
    "Wine's wcsftime returns a text that fills the buffer exactly without its NUL";

// Converts the calendar year and month to tm's offsets (year minus 1900, zero-based month), but
// takes weekday and yearDay as given, so callers must pass matching values: 2002-12-31 is weekday
// 2 (Tuesday) and zero-based day 364.
std::tm at(int year, int month, int day, int hour, int minute, int second, int weekday,
           int yearDay) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  time.tm_wday = weekday;
  time.tm_yday = yearDay;
  return time;
}

// With tm_yday 364, %j prints 365, and %U and %W both give week 52.
const std::tm kNewYearsEve = at(2002, 12, 31, 23, 59, 0, 2, 364);
const std::tm kEarlyJanuary = at(2005, 1, 2, 0, 5, 7, 0, 1);

// Works on a copy, so the shared constants stay intact; for example, with(kNewYearsEve,
// &std::tm::tm_year, -1900) yields year 0, printed by %Y as "0000".
std::tm with(std::tm time, int std::tm::*field, int value) {
  time.*field = value;
  return time;
}

struct Formatted {
  std::size_t result;
  WideString text;  // up to the NUL or the first unwritten unit
};

// The 130-unit buffer leaves room past any max up to 128, so writes beyond max would show. Reading
// stops at the first NUL or poison unit, so a call that writes nothing gives empty text.
Formatted format(const WCHAR* pattern, const std::tm& time, std::size_t max = 128) {
  WCHAR buffer[130];
  std::fill(std::begin(buffer), std::end(buffer), kPoison);
  const std::size_t result = wcsftime(buffer, max, pattern, &time);
  WideString text;
  for (const WCHAR* p = buffer; *p != 0 && *p != kPoison; ++p) text.push_back(*p);
  return {result, text};
}

// SetUp asserts the "C" locale so every test starts from it. TearDown restores it because
// SetlocaleNamesAndSwitches leaves the user's locale set on failure paths.
class Locale : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(_wsetlocale(LC_ALL, WIDE("C")), nullptr); }
  void TearDown() override { _wsetlocale(LC_ALL, WIDE("C")); }
};

struct FormatCase {
  const WCHAR* format;
  std::tm time;
  const WCHAR* expected;
};

TEST_F(Locale, CLocaleDirectives) {
  const FormatCase cases[] = {
      {WIDE("%a|%A|%b|%B"), kNewYearsEve, WIDE("Tue|Tuesday|Dec|December")},
      {WIDE("%a|%A|%b|%B"), kEarlyJanuary, WIDE("Sun|Sunday|Jan|January")},
      {WIDE("%c"), kNewYearsEve, WIDE("12/31/02 23:59:00")},
      {WIDE("%#c"), kNewYearsEve, WIDE("Tuesday, December 31, 2002 23:59:00")},
      {WIDE("%x|%#x|%X"), kEarlyJanuary, WIDE("01/02/05|Sunday, January 02, 2005|00:05:07")},
      {WIDE("%d %H %I %m %M %p %S %y %Y %%"), kNewYearsEve, WIDE("31 23 11 12 59 PM 00 02 2002 %")},
      {WIDE("%d %H %I %m %M %p %S %y %Y %%"), kEarlyJanuary,
       WIDE("02 00 12 01 05 AM 07 05 2005 %")},
      {WIDE("%#d %#H %#I %#m %#M %#S %#y"), kEarlyJanuary, WIDE("2 0 12 1 5 7 5")},
      {WIDE("%j %w %U %W"), kNewYearsEve, WIDE("365 2 52 52")},
      {WIDE("%j %w %U %W"), kEarlyJanuary, WIDE("002 0 01 00")},
      {WIDE("at %H:%M"), kNewYearsEve, WIDE("at 23:59")},
      {WIDE("%Y"), with(kNewYearsEve, &std::tm::tm_year, -1900), WIDE("0000")},
      {WIDE("%Y"), with(kNewYearsEve, &std::tm::tm_year, 8099), WIDE("9999")},
      // A directive checks only the fields it writes.
      {WIDE("%c"), with(kNewYearsEve, &std::tm::tm_wday, 7), WIDE("12/31/02 23:59:00")},
      {WIDE("%#x"), with(kNewYearsEve, &std::tm::tm_hour, 24), WIDE("Tuesday, December 31, 2002")},
  };
  // The returned count must equal the text's length, so it excludes the NUL.
  for (const auto& c : cases) {
    const WideString pattern = c.format;
    // Each unit is narrowed to char; the patterns are plain ASCII, so the trace reads as written.
    SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
    const Formatted out = format(c.format, c.time);
    EXPECT_EQ(out.text, c.expected);
    EXPECT_EQ(out.result, out.text.size());
  }
  // An empty pattern yields 0 even with room to spare.
  EXPECT_EQ(format(WIDE(""), kNewYearsEve).result, 0u);
}

struct InvalidCase {
  const char* name;
  const WCHAR* format;
  std::tm time;
};

TEST_F(Locale, InvalidDirectiveOrFieldWritesNothing) {
  const InvalidCase cases[] = {
      {"unknown directive", WIDE("a%Qb"), kNewYearsEve},
      {"% at the end", WIDE("x%"), kNewYearsEve},
      {"# at the end", WIDE("x%#"), kNewYearsEve},
      {"second 60", WIDE("%S"), with(kNewYearsEve, &std::tm::tm_sec, 60)},
      {"minute -1", WIDE("%M"), with(kNewYearsEve, &std::tm::tm_min, -1)},
      {"hour 24 for %p", WIDE("%p"), with(kNewYearsEve, &std::tm::tm_hour, 24)},
      {"day 0", WIDE("%d"), with(kNewYearsEve, &std::tm::tm_mday, 0)},
      {"day 0 in %x", WIDE("%x"), with(kNewYearsEve, &std::tm::tm_mday, 0)},
      {"month 12", WIDE("%b"), with(kNewYearsEve, &std::tm::tm_mon, 12)},
      {"weekday 7 in %#c", WIDE("%#c"), with(kNewYearsEve, &std::tm::tm_wday, 7)},
      {"year before 1900 for %y", WIDE("%y"), with(kNewYearsEve, &std::tm::tm_year, -1)},
      {"year 10000", WIDE("%Y"), with(kNewYearsEve, &std::tm::tm_year, 8100)},
      {"day of year 367", WIDE("%j"), with(kNewYearsEve, &std::tm::tm_yday, 366)},
  };
  // Each invalid case must return 0, set errno to EINVAL and still write a NUL at buffer[0] rather
  // than leaving the poison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), kPoison);
    // Cleared first so the check sees only this call's errno.
    errno = 0;
    EXPECT_EQ(wcsftime(buffer, 32, c.format, &c.time), 0u);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(buffer[0], 0);
  }
}

// A non-null wineDivergence skips the case under Wine and prints the reason instead.
struct BufferCase {
  std::size_t max;
  std::size_t result;
  bool poisonKept;  // nothing written
  const char* wineDivergence;
};

// The full %#c text is 35 units. With max 35 the text fits but its NUL does not, so the result is
// 0; max 36 returns 35.
TEST_F(Locale, TextAndNulMustFit) {
  const WideString full = WIDE("Tuesday, December 31, 2002 23:59:00");
  const BufferCase cases[] = {
      {0, 0, true, nullptr},
      {1, 0, false, nullptr},
      {5, 0, false, nullptr},
      {full.size(), 0, false, kWineFillsWithoutNul},
      {full.size() + 1, full.size(), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    if (c.wineDivergence != nullptr && tessel::test::runningUnderWine()) {
      std::printf("known divergence under Wine (max %zu): %s\n", c.max, c.wineDivergence);
      continue;
    }
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), kPoison);
    errno = 0;
    EXPECT_EQ(wcsftime(buffer, c.max, WIDE("%#c"), &kNewYearsEve), c.result);
    // With max 0 the call may not touch the buffer at all. Any other failure writes a NUL at [0],
    // and success writes the whole text.
    if (c.poisonKept) {
      EXPECT_EQ(buffer[0], kPoison);
    } else if (c.result == 0) {
      EXPECT_EQ(buffer[0], 0);
    } else {
      EXPECT_EQ(WideString(buffer), full);
    }
    // Every too-small buffer, including max 0, reports ERANGE.
    if (c.result == 0) {
      EXPECT_EQ(errno, ERANGE);
    }
    // buffer[c.max] is the first unit outside the size passed; max never exceeds 36, so the index
    // stays within the 64-unit array.
    EXPECT_EQ(buffer[c.max], kPoison);  // nothing past the buffer
  }
}

TEST_F(Locale, SetlocaleNamesAndSwitches) {
  // Maps a null return to an empty string so that a failed call compares as unequal instead of
  // building a string from null.
  const auto name = [](const WCHAR* text) {
    return text != nullptr ? WideString(text) : WideString();
  };
  EXPECT_EQ(name(_wsetlocale(LC_ALL, nullptr)), WIDE("C"));
  // The name returned for ".ACP" becomes the reference for the later queries, so it must be
  // non-empty and differ from "C".
  const WideString user = name(_wsetlocale(LC_ALL, WIDE(".ACP")));
  ASSERT_FALSE(user.empty());
  EXPECT_NE(user, WIDE("C"));
  EXPECT_EQ(name(_wsetlocale(LC_ALL, nullptr)), user);
  // The empty name must select the same locale as ".ACP".
  EXPECT_EQ(name(_wsetlocale(LC_ALL, WIDE(""))), user);

  // An unknown name fails and keeps the locale.
  EXPECT_EQ(_wsetlocale(LC_ALL, WIDE("Klingon")), nullptr);
  // The failed call above must leave the previous locale in place.
  EXPECT_EQ(name(_wsetlocale(LC_ALL, nullptr)), user);

  // Back to "C": its formats again.
  EXPECT_EQ(name(_wsetlocale(LC_ALL, WIDE("C"))), WIDE("C"));
  // Once "C" is set again, %c must go back to its short numeric form.
  EXPECT_EQ(format(WIDE("%c"), kNewYearsEve).text, WIDE("12/31/02 23:59:00"));
}

}  // namespace
