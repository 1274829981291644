// The layer's own ASCII rules (the layer stands below the system's support
// library and uses none of it): letter case of A-Z only and hexadecimal
// digits, for narrow and UTF-16 units alike.  The "C" locale's rules, never
// tolower or toupper, whose answers follow the process locale; every unit
// beyond ASCII stays as it is.
#pragma once

#include <string_view>

namespace tessel::host {

// `c` with A-Z turned into a-z.
template <class Unit>
constexpr Unit toLowerAscii(Unit c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c + ('a' - 'A')) : c;
}

// `c` with a-z turned into A-Z.
template <class Unit>
constexpr Unit toUpperAscii(Unit c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<Unit>(c - ('a' - 'A')) : c;
}

// Whether `a` and `b` are equal when A-Z and a-z are not told apart.
inline bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
  }
  return true;
}

// The value of the hexadecimal digit `c`, or -1.
template <class Unit>
constexpr int hexDigitValue(Unit c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  const Unit lower = toLowerAscii(c);
  return (lower >= 'a' && lower <= 'f') ? 10 + static_cast<int>(lower - 'a') : -1;
}

}  // namespace tessel::host
