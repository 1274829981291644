// The identifier rule of the names in object paths and key maps, and the
// searches that read path texts.
#pragma once

#include <cstddef>
#include <locale>
#include <string_view>

namespace tessel {

// True for the empty text, and for a letter followed by letters, digits and
// "_", as the global locale classifies them (the classic locale: A–Z, a–z,
// 0–9).  Raises std::bad_cast when the global locale lacks the
// character-classification facet.
bool isIdentifier(std::string_view text);

// The same rule bound to the global locale of the moment it is made, so
// that a path checks all its names with one look at the locale.
class IdentifierRule {
 public:
  IdentifierRule();
  bool operator()(std::string_view text) const;

 private:
  std::locale locale_;
  bool classic_;
};

// The position of the first `a`, `b` or `c` in `text` at or after `from`,
// or the text's size when there is none.  Sixteen bytes at a time with SSE2
// while that many remain, then byte by byte: no call into the runtime, and
// no read past the text.
std::size_t findOneOf(std::string_view text, std::size_t from, char a, char b, char c) noexcept;
inline std::size_t findEither(std::string_view text, std::size_t from, char a, char b) noexcept {
  return findOneOf(text, from, a, b, b);
}
inline std::size_t findChar(std::string_view text, std::size_t from, char c) noexcept {
  return findOneOf(text, from, c, c, c);
}

// Copies `piece` to `out` and answers the position after it.
constexpr char* writePiece(char* out, std::string_view piece) noexcept {
  for (const char c : piece) *out++ = c;
  return out;
}

// Whether `text` starts with `count` backslashes.
constexpr bool startsWithBackslashes(std::string_view text, std::size_t count) noexcept {
  if (text.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] != '\\') return false;
  }
  return true;
}

}  // namespace tessel
