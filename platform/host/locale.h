// The user's language and the runtime's locale on the host platform layer.
//
// The user's language is derived once per process from the Unix environment,
// as Wine derives it at process start: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG names a locale such as "de_DE.UTF-8", "de_DE@euro" or
// "de" (a bare language takes its primary country); "C", "POSIX", no name or
// a language the layer does not know is English (United States).
//
// The runtime's locale is the layer's own process-wide state, never the C
// library's: the process starts in the "C" locale, and _wsetlocale switches
// between it and the user's locale, which wcsftime's names and date and time
// pictures follow.  The user's locale is named as the platform's runtime
// names it ("German_Germany.1252"), with the host's ANSI code page (always
// 1252, see platform/host/nls.h) even where the platform would give the
// language another one (Chinese, Japanese, Korean).
#pragma once

#include <clocale>
#include <cstddef>
#include <ctime>
#include <cwchar>

#include "platform/host/win_types.h"

// The parts of a language identifier.
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3FF)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)

// The user's language (0x0409 English, 0x0407 German, 0x0804 Chinese
// (Simplified), ...), fixed for the life of the process.
extern "C" LANGID GetUserDefaultLangID();

// Sets the runtime's locale for `category` (only LC_ALL on the host) to
// `locale`: "C", or ".ACP" or "" for the user's locale; a null `locale`
// only asks.  Returns the locale's name ("C", "English_United States.1252"),
// valid for the life of the process, or null (nothing changed) for another
// category or name.
extern "C" WCHAR* _wsetlocale(int category, const WCHAR* locale);

// Writes `time` as `format` says into `out` and returns the characters
// written without the NUL: %a %A %b %B %c %d %H %I %j %m %M %p %S %U %w %W
// %x %X %y %Y %% in the runtime's current locale, with the flag # for a long
// date (%#c, %#x) or a number without leading zeros (%#d).  Returns 0 with
// errno ERANGE when the text and its NUL do not fit in `max` characters, and
// with EINVAL for a directive the host does not offer (%z, %Z) or a field of
// `time` out of range; `out` then holds the empty string when `max` is not 0.
// An overload of the C library's wcsftime for the platform's WCHAR.
std::size_t wcsftime(WCHAR* out, std::size_t max, const WCHAR* format, const std::tm* time);
