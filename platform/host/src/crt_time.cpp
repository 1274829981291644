#include "platform/host/crt_time.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The runtime's _MAX__TIME64_T: 3000-12-31 23:59:59 Pacific time
// (3001-01-01 07:59:59 UTC), the last calendar time it converts.
constexpr std::time_t kLatestTime = 32535244799;
// The last year _mktime64 takes (tm_year counts from 1900).
constexpr int kLatestYear = 3000 - 1900;

bool inRange(std::time_t time) {
  return time >= 0 && time <= kLatestTime;
}

errno_t refuse(std::tm* result) {
  if (result != nullptr) std::memset(result, 0xFF, sizeof *result);  // every field -1
  errno = EINVAL;
  return EINVAL;
}

}  // namespace

extern "C" void _tzset() {
  tzset();
}

extern "C" errno_t _putenv_s(const char* name, const char* value) {
  if (name == nullptr || value == nullptr || *name == '\0') return EINVAL;
  const int status = *value == '\0' ? unsetenv(name) : setenv(name, value, 1);
  return status == 0 ? 0 : errno;
}

extern "C" std::time_t _time64(std::time_t* destination) {
  const std::time_t now = std::time(nullptr);
  if (destination != nullptr) *destination = now;
  return now;
}

extern "C" errno_t _localtime64_s(std::tm* result, const std::time_t* time) {
  if (result == nullptr || time == nullptr || !inRange(*time)) return refuse(result);
  tzset();
  return localtime_r(time, result) != nullptr ? 0 : refuse(result);
}

extern "C" errno_t _gmtime64_s(std::tm* result, const std::time_t* time) {
  if (result == nullptr || time == nullptr || !inRange(*time)) return refuse(result);
  return gmtime_r(time, result) != nullptr ? 0 : refuse(result);
}

extern "C" std::time_t _mktime64(std::tm* time) {
  if (time == nullptr) return -1;
  tzset();
  const std::time_t result = std::mktime(time);
  // The local date itself must lie in 1970 to 3000 (after normalising), even
  // where its UTC time does not: the runtime refuses 3001-01-01 00:00 local
  // time west of Greenwich as it refuses 1969-12-31 19:00 local time there.
  return (inRange(result) && time->tm_year >= 70 && time->tm_year <= kLatestYear) ? result : -1;
}
