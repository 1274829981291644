// Case-insensitive text as WMI compares names: only the letters A to Z are
// folded, written out here rather than through the C library, whose answer
// depends on the process locale.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tessel::cim {

using WideView = std::basic_string_view<WCHAR>;

// `unit` with A-Z turned into a-z; every other unit unchanged.
constexpr WCHAR foldUnit(WCHAR unit) noexcept {
  return (unit >= 'A' && unit <= 'Z') ? static_cast<WCHAR>(unit - 'A' + 'a') : unit;
}

// `text` with A-Z turned into a-z.
WideString foldCase(WideView text);

// Whether `a` and `b` are equal when A-Z and a-z are not told apart.
bool equalsIgnoreCase(WideView a, WideView b) noexcept;

// Three-way comparison of the folded texts, unit by unit.
int compareIgnoreCase(WideView a, WideView b) noexcept;

// The wide text of an ASCII literal, for names written in the source.
WideString widen(std::string_view ascii);

}  // namespace tessel::cim
