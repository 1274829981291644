// ASCII case rules over whole texts, narrow and wide, from one template each.
#include "common/ascii.h"

#include <algorithm>
#include <type_traits>

namespace tessel {

namespace {

template <class Unit>
std::basic_string<Unit> lowered(std::basic_string_view<Unit> text) {
  std::basic_string<Unit> copy(text);
  for (Unit& c : copy) c = ascii_detail::lower(c);
  return copy;
}

// Lower-cases on the fly instead of comparing lowered copies: map lookups
// call this for every step, and copies would allocate each time.
template <class Unit>
int compared(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) noexcept {
  using Value = std::make_unsigned_t<Unit>;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<Value>(ascii_detail::lower(a[i]));
    const auto y = static_cast<Value>(ascii_detail::lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

std::string lowerCaseAscii(std::string_view text) {
  return lowered(text);
}
WideString lowerCaseAscii(WideView text) {
  return lowered(text);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && compared(a, b) == 0;
}
bool equalsIgnoreCase(WideView a, WideView b) noexcept {
  return a.size() == b.size() && compared(a, b) == 0;
}

int compareIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return compared(a, b);
}
int compareIgnoreCase(WideView a, WideView b) noexcept {
  return compared(a, b);
}

WideString widen(std::string_view text) {
  WideString wide;
  wide.reserve(text.size());
  for (const char c : text) wide += static_cast<WCHAR>(static_cast<unsigned char>(c));
  return wide;
}

}  // namespace tessel
