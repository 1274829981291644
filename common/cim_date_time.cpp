/*
 * Converts between the CIM DATETIME text, broken-down fields and the runtime's calendar time.
 * parse reads fixed positions with a bounded atoi-like reader, and toText writes zero-filled
 * fields of at least their usual width. fromTm finds the UTC offset by passing the local fields
 * through _mktime64 and _localtime64_s and reading the result as UTC. fromText, fromBstr and
 * fromVariant each turn their input into narrow text and end in parse.
 */
#include "common/cim_date_time.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/errors.h"
#include "common/text_conversion.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel {

namespace {

// 14 date and time digits, ".", 6 microsecond digits, a sign and 3 offset digits: 14 + 1 + 6 + 1 +
// 3 = 25.
constexpr std::size_t kTextLength = 25;

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Starting the year in March puts the leap day last: January and February count as months 10 and
  // 11 of the year before. Trace for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306,
  // dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
  year -= month <= 2;
  // Floor division, so that negative years fall into the era below.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The broken-down fields read as UTC, in seconds since the epoch.
std::int64_t fieldsAsUtc(const std::tm& fields) {
  const std::int64_t days =
      daysFromCivil(fields.tm_year + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                    static_cast<unsigned>(fields.tm_mday));
  return days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

// The value of a fixed-width field as atoi reads it: leading blanks, an
// optional sign, then digits up to the first other character; 0 when there
// are none.  Reads no further than the field.
long number(const std::string& text, std::size_t first, std::size_t count) {
  const char* p = text.data() + first;
  const char* const end = p + count;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long value = 0;
  // For the offset field "+060" this gives 60 and for "-330" gives -330, because the sign is read
  // too.
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

// Writes `value` as `width` digits, zero-filled, at `out`.
char* writeDigits(char* out, unsigned long value, int width) {
  // Fills right to left; digits beyond `width` would be dropped, which is why callers pass
  // widthOf.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Number of decimal digits of `value`, at least `width`.
int widthOf(unsigned long value, int width) {
  int digits = 1;
  // For example widthOf(12345, 4) is 5 and widthOf(7, 2) is 2.
  for (unsigned long rest = value / 10; rest != 0; rest /= 10) ++digits;
  return digits > width ? digits : width;
}

}  // namespace

CimDateTime CimDateTime::fromTimeT(std::time_t t) {
  std::tm local{};
  if (_localtime64_s(&local, &t) != 0) throwInvalidArgument(message::kTimeTooSmall);
  return fromTm(local);
}

CimDateTime CimDateTime::fromTm(const std::tm& local) {
  // Reloads the runtime's time zone settings before _mktime64 and _localtime64_s use them.
  _tzset();
  CimDateTime value;
  value.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  value.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  value.day = static_cast<std::uint8_t>(local.tm_mday);
  value.hour = static_cast<std::uint8_t>(local.tm_hour);
  value.minute = static_cast<std::uint8_t>(local.tm_min);
  value.second = static_cast<std::uint8_t>(local.tm_sec);
  // The offset is the local clock at that moment minus UTC, taken from the
  // runtime's own local time so that daylight saving counts.  A time the
  // runtime cannot place keeps offset 0.
  std::tm copy = local;
  // Works on a copy because _mktime64 normalizes the structure it is given, and `local` is const.
  const std::time_t moment = _mktime64(&copy);
  std::tm atMoment{};
  if (moment != -1 && _localtime64_s(&atMoment, &moment) == 0) {
    // At 12:00 local time on a UTC+2 clock, the local fields read as UTC are 7200 seconds past
    // `moment`, so the offset is 2.
    value.utcOffsetHours = static_cast<std::int8_t>((fieldsAsUtc(atMoment) - moment) / 3600);
  }
  return value;
}

CimDateTime CimDateTime::now() {
  return fromTimeT(_time64(nullptr));
}

CimDateTime CimDateTime::parse(const std::string& source) {
  // The length counts only up to the first NUL, so trailing text after a NUL is ignored.
  const std::size_t length = std::min(source.find('\0'), source.size());
  if (length != kTextLength) throwInvalidArgument(message::kIncorrectDateTimeLength);
  const std::string& text = source;
  // Position 21 holds the offset sign, or ":" for an interval.
  const char separator = text[21];
  if (text[14] != '.' || (separator != ':' && separator != '+' && separator != '-')) {
    throwInvalidArgument(message::kIncorrectDateTimeFormat);
  }
  CimDateTime value;
  value.year = static_cast<std::uint16_t>(number(text, 0, 4));
  value.month = static_cast<std::uint8_t>(number(text, 4, 2));
  value.day = static_cast<std::uint8_t>(number(text, 6, 2));
  value.hour = static_cast<std::uint8_t>(number(text, 8, 2));
  value.minute = static_cast<std::uint8_t>(number(text, 10, 2));
  value.second = static_cast<std::uint8_t>(number(text, 12, 2));
  // For example 123456 microseconds give 123 milliseconds.
  value.milliseconds = static_cast<std::uint16_t>(number(text, 15, 6) / 1000);
  // "-330" reads as -330 and becomes -5 hours, truncated toward zero.
  if (separator != ':') value.utcOffsetHours = static_cast<std::int8_t>(number(text, 21, 4) / 60);
  return value;
}

CimDateTime CimDateTime::fromText(const std::string& text) {
  std::string copy = text;
  for (char& c : copy) {
    if (c == '*') c = '0';
  }
  return parse(copy);
}

CimDateTime CimDateTime::fromBstr(BSTR text) {
  std::string ansi;
  try {
    // Only the conversion is guarded; errors raised by fromText below propagate to the caller.
    ansi = wideToAnsi(bstrToWide(text));
  } catch (const _com_error&) {
    return {};
  }
  return fromText(ansi);
}

CimDateTime CimDateTime::fromVariant(const VARIANT& value) {
  try {
    VariantHolder copy(value);
    if (copy.type() != VT_BSTR) {
      VariantHolder text;
      // Converts into a fresh holder; a refused conversion raises through throwIfFailed and ends
      // in the zero value below.
      throwIfFailed(VariantChangeType(text.receive(), copy.in(), 0, VT_BSTR));
      copy = std::move(text);
    }
    return fromBstr(copy.get().bstrVal);
  } catch (const _com_error&) {
    return {};
  }
}

std::string CimDateTime::toText() const {
  // For example -5 hours becomes -300 minutes.
  const int offsetMinutes = utcOffsetHours * 60;
  const unsigned long fields[] = {year, month, day, hour, minute, second};
  const int widths[] = {4, 2, 2, 2, 2, 2};
  char text[64];
  char* out = text;
  // widthOf keeps every digit, so a five-digit year prints whole rather than cut to four.
  for (int i = 0; i < 6; ++i) out = writeDigits(out, fields[i], widthOf(fields[i], widths[i]));
  *out++ = '.';
  const unsigned long micro = static_cast<unsigned long>(milliseconds) * 1000ul;
  out = writeDigits(out, micro, widthOf(micro, 6));
  *out++ = offsetMinutes >= 0 ? '+' : '-';
  const auto minutes = static_cast<unsigned long>(std::abs(offsetMinutes));
  // Minutes become at least three digits after the sign: 60 becomes "+060" and -300 becomes
  // "-300".
  out = writeDigits(out, minutes, widthOf(minutes, 3));
  return std::string(text, out);
}

std::time_t CimDateTime::toTimeT() const {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // -1 lets the runtime decide whether daylight saving applies to these fields.
  fields.tm_isdst = -1;
  return _mktime64(&fields);
}

}  // namespace tessel
