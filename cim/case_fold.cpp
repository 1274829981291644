// Folding of A-Z for names compared without regard to case.
#include "cim/case_fold.h"

namespace tessel::cim {

WideString foldCase(WideView text) {
  WideString folded(text);
  // Folds unit by unit, so the result always has exactly as many units as the input.
  for (WCHAR& unit : folded) unit = foldUnit(unit);
  return folded;
}

bool equalsIgnoreCase(WideView a, WideView b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldUnit(a[i]) != foldUnit(b[i])) return false;
  }
  return true;
}

int compareIgnoreCase(WideView a, WideView b) noexcept {
  // Only the shared prefix is compared unit by unit; if it matches, the shorter string sorts
  // first, e.g. "ab" against "ABC" gives -1.
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const WCHAR x = foldUnit(a[i]);
    const WCHAR y = foldUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

WideString widen(std::string_view ascii) {
  WideString wide;
  wide.reserve(ascii.size());
  // Each byte becomes its value from 0 to 255; the cast through unsigned char keeps bytes above
  // 0x7F from sign-extending, so 0xE9 becomes U+00E9.
  for (char c : ascii) wide += static_cast<WCHAR>(static_cast<unsigned char>(c));
  return wide;
}

}  // namespace tessel::cim
