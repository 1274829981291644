// A point in time as WMI writes it: the 25-character CIM DATETIME text
// yyyymmddHHMMSS.mmmmmmsUUU, whose last four characters are the sign and the
// offset from UTC in minutes.  The value keeps milliseconds and a whole-hour
// offset; finer offsets are truncated toward zero wherever a value is made.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace tessel {

struct CimDateTime {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint16_t milliseconds = 0;
  std::int8_t utcOffsetHours = 0;  // east of UTC positive

  // The local time of calendar time `t`; raises "t is too small." when the
  // runtime cannot convert it (before 1970 or after 3000).
  static CimDateTime fromTimeT(std::time_t t);
  // A broken-down local time, with the machine's UTC offset at that time
  // (daylight saving included).
  static CimDateTime fromTm(const std::tm& local);
  static CimDateTime now();
  // Reads the 25-character text (up to its first NUL).  Raises "incorrect CIM
  // datetime length." or "incorrect CIM datetime format."; digits are not
  // checked otherwise (non-digits read as 0).  The interval form, with ":" at
  // position 22, has offset 0.
  static CimDateTime parse(const std::string& text);
  // As parse, reading each "*" wildcard as the digit 0.
  static CimDateTime fromText(const std::string& text);
  // From a BSTR holding the text; platform failures leave the zero value,
  // errors of parse propagate.
  static CimDateTime fromBstr(BSTR text);
  // From a property value holding the text (converted to a string first);
  // platform failures, a refused conversion included, leave the zero value.
  static CimDateTime fromVariant(const VARIANT& value);

  // The 25-character text; microseconds are milliseconds times 1000.
  std::string toText() const;
  // The calendar time of the fields read as the machine's local time; the
  // offset and milliseconds are ignored.  -1 when out of range.
  std::time_t toTimeT() const;

  bool operator<(const CimDateTime& other) const { return toTimeT() < other.toTimeT(); }
};

}  // namespace tessel
