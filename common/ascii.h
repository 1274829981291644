// The system's ASCII text rules, narrow and wide, written out once: letter
// case of A-Z only, comparison without regard to it, and hexadecimal
// digits.  These are the "C" locale's rules whatever locale the process runs
// in: never tolower or towlower, whose answers follow the process locale
// (which the message-box channel changes).  Every other unit stays as it
// is: narrow bytes of 0x80 and above (UTF-8 or the ANSI code page) and wide
// units beyond U+007F alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tessel {

namespace ascii_detail {
template <class Unit>
constexpr Unit lower(Unit c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c - 'A' + 'a') : c;
}
template <class Unit>
constexpr Unit upper(Unit c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<Unit>(c - 'a' + 'A') : c;
}
template <class Unit>
constexpr int hexValue(Unit c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  const Unit folded = lower(c);
  return (folded >= 'a' && folded <= 'f') ? static_cast<int>(folded - 'a' + 10) : -1;
}
}  // namespace ascii_detail

// `c` with A-Z turned into a-z.
constexpr char toLowerAscii(char c) noexcept {
  return ascii_detail::lower(c);
}
constexpr WCHAR toLowerAscii(WCHAR c) noexcept {
  return ascii_detail::lower(c);
}

// `c` with a-z turned into A-Z.
constexpr char toUpperAscii(char c) noexcept {
  return ascii_detail::upper(c);
}
constexpr WCHAR toUpperAscii(WCHAR c) noexcept {
  return ascii_detail::upper(c);
}

// A copy of `text` with A-Z turned into a-z.
std::string lowerCaseAscii(std::string_view text);
WideString lowerCaseAscii(WideView text);

// Whether `a` and `b` are equal when A-Z and a-z are not told apart.
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;
bool equalsIgnoreCase(WideView a, WideView b) noexcept;

// Three-way comparison of the lower-cased texts, unit by unit as unsigned
// values, a prefix first: negative, zero or positive.
int compareIgnoreCase(std::string_view a, std::string_view b) noexcept;
int compareIgnoreCase(WideView a, WideView b) noexcept;

// Orders narrow texts by compareIgnoreCase, for maps keyed without regard to
// case.
struct IgnoreCaseLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return compareIgnoreCase(a, b) < 0;
  }
};

// The value of the hexadecimal digit `c` (0-9, a-f, A-F), or -1.
constexpr int hexDigitValue(char c) noexcept {
  return ascii_detail::hexValue(c);
}
constexpr int hexDigitValue(WCHAR c) noexcept {
  return ascii_detail::hexValue(c);
}

// The wide text of `text` unit for byte (each byte its own value): for
// ASCII names written in the source.
WideString widen(std::string_view text);

}  // namespace tessel
