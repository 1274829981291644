// The C runtime's time functions under their Windows names, with the Windows
// runtime's range and error rules: calendar times before 1970-01-01 00:00:00
// UTC or after 3001-01-01 07:59:59 UTC are refused.  The system calls these
// names so that both builds agree on the edges; the *_s forms are also safe
// to call from several threads at once, unlike localtime and gmtime.
#pragma once

#include <ctime>

using errno_t = int;

// Reads TZ from the environment (as set with _putenv_s) into the runtime's
// time-zone settings.
extern "C" void _tzset();

// Sets (or, with an empty value, removes) an environment variable.
extern "C" errno_t _putenv_s(const char* name, const char* value);

// The current calendar time; also stored through `destination` when not null.
extern "C" std::time_t _time64(std::time_t* destination);

// Local broken-down time of `*time`: 0, or EINVAL with every field of
// `*result` set to -1 when `time` is out of range.
extern "C" errno_t _localtime64_s(std::tm* result, const std::time_t* time);

// UTC broken-down time of `*time`, with the same rules.
extern "C" errno_t _gmtime64_s(std::tm* result, const std::time_t* time);

// The calendar time of a local broken-down time, normalising `*time` in
// place; -1 when the result is out of range or the normalised local date
// lies before 1970 or after 3000.
extern "C" std::time_t _mktime64(std::tm* time);
