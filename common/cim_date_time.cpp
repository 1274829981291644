#include "common/cim_date_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/errors.h"
#include "common/text_conversion.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel {

namespace {

constexpr std::size_t kTextLength = 25;

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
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

int number(const std::string& text, std::size_t first, std::size_t count) {
  return std::atoi(text.substr(first, count).c_str());
}

}  // namespace

CimDateTime CimDateTime::fromTimeT(std::time_t t) {
  std::tm local{};
  if (_localtime64_s(&local, &t) != 0) throwInvalidArgument(message::kTimeTooSmall);
  return fromTm(local);
}

CimDateTime CimDateTime::fromTm(const std::tm& local) {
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
  const std::time_t moment = _mktime64(&copy);
  std::tm atMoment{};
  if (moment != -1 && _localtime64_s(&atMoment, &moment) == 0) {
    value.utcOffsetHours = static_cast<std::int8_t>((fieldsAsUtc(atMoment) - moment) / 3600);
  }
  return value;
}

CimDateTime CimDateTime::now() { return fromTimeT(_time64(nullptr)); }

CimDateTime CimDateTime::parse(const std::string& source) {
  const std::string text(source.c_str());  // up to the first NUL
  if (text.size() != kTextLength) throwInvalidArgument(message::kIncorrectDateTimeLength);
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
  value.milliseconds =
      static_cast<std::uint16_t>(std::atol(text.substr(15, 6).c_str()) / 1000);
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
    ansi = wideToAnsi(bstrToWide(text));
  } catch (const _com_error&) {
    return {};
  }
  return fromText(ansi);
}

CimDateTime CimDateTime::fromVariant(const VARIANT& value) {
  try {
    VariantHolder copy;
    throwIfFailed(VariantCopy(copy.address(), const_cast<VARIANT*>(&value)));
    if (copy.type() != VT_BSTR) {
      throwIfFailed(VariantChangeType(copy.address(), copy.address(), 0, VT_BSTR));
    }
    return fromBstr(copy.get().bstrVal);
  } catch (const _com_error&) {
    return {};
  }
}

std::string CimDateTime::toText() const {
  char text[64];
  const int offsetMinutes = utcOffsetHours * 60;
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u.%06lu%c%03d", unsigned{year},
                unsigned{month}, unsigned{day}, unsigned{hour}, unsigned{minute}, unsigned{second},
                static_cast<unsigned long>(milliseconds) * 1000ul, offsetMinutes >= 0 ? '+' : '-',
                std::abs(offsetMinutes));
  return text;
}

std::time_t CimDateTime::toTimeT() const {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return _mktime64(&fields);
}

}  // namespace tessel
