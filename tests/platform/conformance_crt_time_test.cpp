// The runtime's time functions under their Windows names: range rules,
// time-zone settings from TZ, and the broken-down fields, on both builds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/wine.h"

namespace {

using tessel::test::ScopedTimeZone;

std::tm poisoned() {
  std::tm value;
  std::memset(&value, 0x5A, sizeof value);
  return value;
}

struct LocalCase {
  const char* zone;
  std::time_t time;
  int year, month, day, hour, minute, second;  // year and month as tm holds them
  int isDst;
  const char* wineDivergence;  // why the row does not hold under Wine, if it does not
};

TEST(CrtTime, LocalTimeFollowsTz) {
  const LocalCase cases[] = {
      {"UTC0", 0, 70, 0, 1, 0, 0, 0, 0, nullptr},
      {"CET-1", 1015592709, 102, 2, 8, 14, 5, 9, 0, nullptr},     // 2002-03-08 13:05:09 UTC
      {"EST5", 1041379199, 102, 11, 31, 18, 59, 59, 0, nullptr},  // 2002-12-31 23:59:59 UTC
      {"IST-5:30", 0, 70, 0, 1, 5, 30, 0, 0, nullptr},
      {"EST5", 18000, 70, 0, 1, 0, 0, 0, 0, nullptr},
      // Daylight saving from the TZ rule: 2002-07-08 14:00 UTC is 16:00 CEST.
      {"CET-1CEST", 1026136800, 102, 6, 8, 16, 0, 0, 1, tessel::test::kWineIgnoresTzDaylightRules},
      {"CET-1CEST", 1015592709, 102, 2, 8, 14, 5, 9, 0, nullptr},  // March: no daylight saving
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.zone) + " " + std::to_string(c.time);
    SCOPED_TRACE(label);
    if (c.wineDivergence != nullptr && tessel::test::runningUnderWine()) {
      std::printf("known divergence under Wine (%s): %s\n", label.c_str(), c.wineDivergence);
      continue;
    }
    ScopedTimeZone zone(c.zone);
    std::tm local = poisoned();
    ASSERT_EQ(_localtime64_s(&local, &c.time), 0);
    EXPECT_EQ(local.tm_year, c.year);
    EXPECT_EQ(local.tm_mon, c.month);
    EXPECT_EQ(local.tm_mday, c.day);
    EXPECT_EQ(local.tm_hour, c.hour);
    EXPECT_EQ(local.tm_min, c.minute);
    EXPECT_EQ(local.tm_sec, c.second);
    EXPECT_EQ(local.tm_isdst > 0, c.isDst > 0);
    std::tm copy = local;
    EXPECT_EQ(_mktime64(&copy), c.time);
    // The same fields with daylight saving left to the runtime to find.
    std::tm unknown = local;
    unknown.tm_isdst = -1;
    EXPECT_EQ(_mktime64(&unknown), c.time);
    EXPECT_EQ(unknown.tm_isdst > 0, c.isDst > 0);
  }
}

TEST(CrtTime, OutOfRangeIsRefused) {
  ScopedTimeZone zone("UTC0");
  for (const std::time_t time : {std::time_t{-1}, std::time_t{32535244800}}) {
    std::tm result = poisoned();
    EXPECT_EQ(_localtime64_s(&result, &time), EINVAL) << time;
    EXPECT_EQ(result.tm_year, -1);
    EXPECT_EQ(result.tm_hour, -1);
    result = poisoned();
    EXPECT_EQ(_gmtime64_s(&result, &time), EINVAL) << time;
    EXPECT_EQ(result.tm_year, -1);
    EXPECT_EQ(result.tm_hour, -1);
  }
  std::tm before{};
  before.tm_year = 69;
  before.tm_mday = 1;
  EXPECT_EQ(_mktime64(&before), -1);
  std::tm zero{};
  zero.tm_year = -1900;
  EXPECT_EQ(_mktime64(&zero), -1);
  {
    // The epoch itself, but a local date of 1969: refused.
    tessel::test::ScopedTimeZone west("EST5");
    std::tm evening{};
    evening.tm_year = 69;
    evening.tm_mon = 11;
    evening.tm_mday = 31;
    evening.tm_hour = 19;
    EXPECT_EQ(_mktime64(&evening), -1);
  }
  const std::time_t last = 32535244799;  // 3001-01-01 07:59:59 UTC
  std::tm latest{};
  ASSERT_EQ(_gmtime64_s(&latest, &last), 0);
  EXPECT_EQ(latest.tm_year, 1101);
  EXPECT_EQ(latest.tm_hour, 7);
}

// Wine's runtime checks the year once months are carried into it, before
// days, hours, minutes and seconds are; the platform's runtime checks the
// fully normalised date.
constexpr char kWineChecksYearBeforeDays[] =
    "Wine's _mktime64 checks the year before carrying days and seconds into it";

// _mktime64 takes local dates of the years 1970 to 3000 after normalising
// the fields; a date that normalises past 3000 is refused.
TEST(CrtTime, MktimeRefusesYearsPastThreeThousand) {
  struct Case {
    const char* zone;
    int year, month, day, hour, minute, second;  // as written, before normalising
    std::time_t expected;
    const char* wineDivergence;
  };
  const Case cases[] = {
      {"UTC0", 3000, 12, 31, 23, 59, 59, 32535215999, nullptr},
      {"UTC0", 3001, 1, 1, 0, 0, 0, -1, nullptr},
      {"UTC0", 3000, 13, 1, 0, 0, 0, -1, nullptr},                     // month 13 is January 3001
      {"UTC0", 3000, 12, 32, 0, 0, 0, -1, kWineChecksYearBeforeDays},  // 32 December too
      {"UTC0", 3000, 12, 31, 23, 59, 60, -1, kWineChecksYearBeforeDays},
      // 05:00 UTC, still within the runtime's last time, but a local date of 3001.
      {"EST5", 3001, 1, 1, 0, 0, 0, -1, nullptr},
      {"CET-1", 3001, 1, 1, 0, 59, 59, -1, nullptr},
      {"UTC0", 3001, 0, 1, 0, 0, 0, 32532537600, nullptr},  // month 0 of 3001 is December 3000
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.zone) + " " + std::to_string(c.year) + "-" +
                              std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
                              std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                              std::to_string(c.second);
    SCOPED_TRACE(label);
    if (c.wineDivergence != nullptr && tessel::test::runningUnderWine()) {
      std::printf("known divergence under Wine (%s): %s\n", label.c_str(), c.wineDivergence);
      continue;
    }
    ScopedTimeZone zone(c.zone);
    std::tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    fields.tm_isdst = 0;
    EXPECT_EQ(_mktime64(&fields), c.expected);
  }
}

TEST(CrtTime, MktimeNormalises) {
  ScopedTimeZone zone("CET-1");
  std::tm overflow{};
  overflow.tm_year = 102;
  overflow.tm_mon = 11;
  overflow.tm_mday = 32;  // 32 December is 1 January of the next year
  overflow.tm_isdst = -1;
  ASSERT_NE(_mktime64(&overflow), -1);
  EXPECT_EQ(overflow.tm_year, 103);
  EXPECT_EQ(overflow.tm_mon, 0);
  EXPECT_EQ(overflow.tm_mday, 1);
}

}  // namespace
