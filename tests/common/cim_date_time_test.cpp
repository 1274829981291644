/*
 * Tests CimDateTime against fixed CIM date-time text: parsing into fields and writing them back,
 * refusing a bad length or separator, reading wildcards as zero, converting to and from time_t,
 * and building values from VARIANT and BSTR. Most tests walk a table of cases, checking fields
 * with expectFields under a SCOPED_TRACE that names the text. Results that depend on the time zone
 * hold only inside the scope of a ScopedTimeZone. The daylight-saving case is skipped under Wine.
 */
#include "common/cim_date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "common/variant_holder.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/wine.h"

namespace tessel {
namespace {

using test::ScopedTimeZone;

// Expected fields of one parsed value; offsetHours is compared with utcOffsetHours, so the offset
// is counted in whole hours.
struct Fields {
  int year, month, day, hour, minute, second, milliseconds, offsetHours;
};

void expectFields(const CimDateTime& value, const Fields& f) {
  EXPECT_EQ(value.year, f.year);
  EXPECT_EQ(value.month, f.month);
  EXPECT_EQ(value.day, f.day);
  EXPECT_EQ(value.hour, f.hour);
  EXPECT_EQ(value.minute, f.minute);
  EXPECT_EQ(value.second, f.second);
  EXPECT_EQ(value.milliseconds, f.milliseconds);
  EXPECT_EQ(value.utcOffsetHours, f.offsetHours);
}

TEST(CimDateTime, ParsesAndWritesTable) {
  struct Case {
    const char* text;
    Fields fields;
    const char* written;
  };
  // The fraction is cut to milliseconds, so .123456 reads as 123 and is written as .123000. The
  // offset counts minutes: -300 becomes -5 hours, +330 becomes 5 and is written +300, and -030
  // becomes 0 and is written +000. A ':' separator parses but is written as '+', and "**" in the
  // month reads as 0.
  const Case cases[] = {
      {"20021231235959.123456-300",
       {2002, 12, 31, 23, 59, 59, 123, -5},
       "20021231235959.123000-300"},
      {"20021231235959.123456+330",
       {2002, 12, 31, 23, 59, 59, 123, 5},
       "20021231235959.123000+300"},
      {"20021231235959.000000-030", {2002, 12, 31, 23, 59, 59, 0, 0}, "20021231235959.000000+000"},
      {"00000001020304.000000:000", {0, 0, 1, 2, 3, 4, 0, 0}, "00000001020304.000000+000"},
      {"2002**31235959.999999+060", {2002, 0, 31, 23, 59, 59, 999, 1}, "20020031235959.999000+060"},
      {"20020308140509.000000+060", {2002, 3, 8, 14, 5, 9, 0, 1}, "20020308140509.000000+060"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CimDateTime value = CimDateTime::parse(c.text);
    expectFields(value, c.fields);
    EXPECT_EQ(value.toText(), c.written);
  }
  EXPECT_EQ(CimDateTime().toText(), "00000000000000.000000+000");
}

TEST(CimDateTime, RefusesWrongLengthAndSeparators) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The first four texts are refused for their length: 24 and 26 characters, empty, and 25 units
  // with a NUL at index 3. Only text of the right length with a wrong separator or sign gets the
  // format message.
  const Case cases[] = {
      {"20021231235959.123456-30", message::kIncorrectDateTimeLength},
      {"20021231235959.123456-3000", message::kIncorrectDateTimeLength},
      {"", message::kIncorrectDateTimeLength},
      {std::string("20021231235959.123456-300", 25).replace(3, 1, 1, '\0'),
       message::kIncorrectDateTimeLength},
      {"20021231235959,123456-300", message::kIncorrectDateTimeFormat},
      {"20021231235959.123456*300", message::kIncorrectDateTimeFormat},
  };
  for (const auto& c : cases) {
    // The test requires std::invalid_argument with the expected message; ADD_FAILURE flags text
    // that parses.
    try {
      CimDateTime::parse(c.text);
      ADD_FAILURE() << c.text << " parsed";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error) << c.text;
    }
  }
}

// Wildcards read as the digit 0, so a wildcard date-time parses.
TEST(CimDateTime, FromTextReadsWildcardsAsZero) {
  // The stars in the minutes, seconds, fraction and offset all read as 0, while "2002****" is too
  // short and throws.
  const CimDateTime value = CimDateTime::fromText("2002123123****.******+***");
  expectFields(value, {2002, 12, 31, 23, 0, 0, 0, 0});
  EXPECT_THROW(CimDateTime::fromText("2002****"), std::invalid_argument);
}

// In CET-1 the time 1015592709 reads as 14:05:09 at +060; in EST5 1041379199 reads as 18:59:59 at
// -300.
TEST(CimDateTime, FromTimeTUsesTheLocalZoneAndItsOffset) {
  {
    ScopedTimeZone zone("CET-1");
    EXPECT_EQ(CimDateTime::fromTimeT(1015592709).toText(), "20020308140509.000000+060");
  }
  {
    ScopedTimeZone zone("EST5");
    EXPECT_EQ(CimDateTime::fromTimeT(1041379199).toText(), "20021231185959.000000-300");
  }
  if (test::runningUnderWine()) {
    std::printf("skipping the daylight-saving case: %s\n", test::kWineIgnoresTzDaylightRules);
  } else {
    // In summer the offset includes daylight saving: 16:00 CEST is UTC+2.
    ScopedTimeZone zone("CET-1CEST");
    EXPECT_EQ(CimDateTime::fromTimeT(1026136800).toText(), "20020708160000.000000+120");
  }
  // A negative time_t throws kTimeTooSmall rather than giving a date before the epoch.
  try {
    CimDateTime::fromTimeT(-1);
    FAIL() << "a negative time converted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), message::kTimeTooSmall);
  }
}

// The same fields with offsets +060 and -300 give one time_t, so neither orders before the other.
// The default value gives -1, and fromTimeT of the result writes the original text again.
TEST(CimDateTime, ToTimeTReadsTheFieldsAsLocalTimeIgnoringTheOffset) {
  ScopedTimeZone zone("CET-1");
  const CimDateTime east = CimDateTime::parse("20020308140509.000000+060");
  const CimDateTime west = CimDateTime::parse("20020308140509.000000-300");
  EXPECT_EQ(east.toTimeT(), 1015592709);
  EXPECT_EQ(west.toTimeT(), east.toTimeT());
  EXPECT_FALSE(east < west);
  EXPECT_TRUE(CimDateTime::parse("20020308140508.000000+060") < east);
  EXPECT_EQ(CimDateTime().toTimeT(), -1);
  EXPECT_EQ(CimDateTime::fromTimeT(east.toTimeT()).toText(), east.toText());
}

// The runtime converts local dates up to the end of 3000 only.  A later
// date has no calendar time: it orders as -1 (before every date it can
// place), and a broken-down time of that year gets no offset.
TEST(CimDateTime, DatesPastThreeThousandHaveNoCalendarTime) {
  ScopedTimeZone zone("CET-1");
  // The last second of 3000 converts, but the first second of 3001 and any later date give -1.
  // They then order before every convertible date and equal to each other.
  const CimDateTime last = CimDateTime::parse("30001231235959.000000+060");
  const CimDateTime next = CimDateTime::parse("30010101000000.000000+060");
  const CimDateTime later = CimDateTime::parse("30010601120000.000000+060");
  EXPECT_EQ(last.toTimeT(), 32535212399);  // 3000-12-31 22:59:59 UTC
  EXPECT_EQ(next.toTimeT(), -1);
  EXPECT_EQ(later.toTimeT(), -1);
  EXPECT_FALSE(next < later);
  EXPECT_FALSE(later < next);
  EXPECT_TRUE(next < last);
  EXPECT_TRUE(next < CimDateTime::parse("20020308140509.000000+060"));

  // std::tm counts years from 1900 and months from 0, so this is 3000-12-31 23:00 and it gets the
  // zone's +060.
  std::tm lastHour{};
  lastHour.tm_year = 3000 - 1900;
  lastHour.tm_mon = 11;
  lastHour.tm_mday = 31;
  lastHour.tm_hour = 23;
  EXPECT_EQ(CimDateTime::fromTm(lastHour).toText(), "30001231230000.000000+060");
  // In 3001 fromTm finds no offset, so the text ends +000.
  std::tm newYear{};
  newYear.tm_year = 3001 - 1900;
  newYear.tm_mday = 1;
  EXPECT_EQ(CimDateTime::fromTm(newYear).toText(), "30010101000000.000000+000");
}

// A BSTR variant parses like plain text, and fromBstr reads the same string. A VT_NULL variant
// gives the default value. An integer variant turns into "42" and is refused, and a null BSTR
// throws.
TEST(CimDateTime, FromVariantAndBstr) {
  VariantHolder text;
  VARIANT* filled = text.receive();
  filled->vt = VT_BSTR;
  filled->bstrVal = SysAllocString(WIDE("20021231235959.123456-300"));
  EXPECT_EQ(CimDateTime::fromVariant(text.get()).toText(), "20021231235959.123000-300");
  EXPECT_EQ(CimDateTime::fromBstr(text.get().bstrVal).hour, 23);

  VariantHolder null;
  null.receive()->vt = VT_NULL;  // the platform refuses to make text of it
  EXPECT_EQ(CimDateTime::fromVariant(null.get()).toText(), CimDateTime().toText());

  VariantHolder number;
  filled = number.receive();
  filled->vt = VT_I4;
  filled->lVal = 42;  // converts to "42", which is no date-time
  EXPECT_THROW(CimDateTime::fromVariant(number.get()), std::invalid_argument);
  EXPECT_THROW(CimDateTime::fromBstr(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace tessel
