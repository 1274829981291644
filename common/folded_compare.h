// Three-way comparison of two texts that are each the concatenation of a
// sequence of pieces, lower-cased with the "C" locale's rules, without
// building either text: object paths and key maps compare that way, and a
// comparison should not allocate.
#pragma once

#include <algorithm>
#include <string_view>

#include "common/ascii.h"

namespace tessel::detail {

// `a` and `b` give their pieces in order through `bool next(std::string_view&)`
// (false once there are no more).  Bytes compare as unsigned values and a
// text that is a prefix of the other orders first: -1, 0 or 1.
template <class PiecesA, class PiecesB>
int compareFoldedPieces(PiecesA a, PiecesB b) noexcept {
  std::string_view x;
  std::string_view y;
  bool moreX = true;
  bool moreY = true;
  while (true) {
    while (x.empty() && moreX) moreX = a.next(x);
    while (y.empty() && moreY) moreY = b.next(y);
    if (x.empty() || y.empty()) return x.empty() ? (y.empty() ? 0 : -1) : 1;
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto p = static_cast<unsigned char>(toLowerAscii(x[i]));
      const auto q = static_cast<unsigned char>(toLowerAscii(y[i]));
      if (p != q) return p < q ? -1 : 1;
    }
    x.remove_prefix(common);
    y.remove_prefix(common);
  }
}

}  // namespace tessel::detail
