#include "common/cim_text.h"

#include <array>
#include <locale>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

namespace {

// The classic locale's classification, without asking its facet: letters
// are A-Z and a-z, digits 0-9, and no byte of 0x80 and above is either.
// One table answers both questions a name asks, so that a name is checked
// with one load and one "and" per byte and no branch.
constexpr unsigned char kLetter = 1;
constexpr unsigned char kNameCharacter = 2;

constexpr std::array<unsigned char, 256> kClassicClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kLetter | kNameCharacter;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kLetter | kNameCharacter;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kNameCharacter;
  classes['_'] = kNameCharacter;
  return classes;
}();

unsigned char classicClass(char c) {
  return kClassicClasses[static_cast<unsigned char>(c)];
}

}  // namespace

bool isIdentifier(std::string_view text) {
  return IdentifierRule()(text);
}

IdentifierRule::IdentifierRule() : classic_(locale_ == std::locale::classic()) {}

bool IdentifierRule::operator()(std::string_view text) const {
  if (text.empty()) return true;
  if (classic_) {
    // The usual case, answered from the known table: the facet lookup costs
    // more than the check when names are checked one by one.
    unsigned all = classicClass(text.front()) & kLetter ? kNameCharacter : 0;
    for (std::size_t i = 1; i < text.size(); ++i) all &= classicClass(text[i]);
    return all != 0;
  }
  const auto& ctype = std::use_facet<std::ctype<char>>(locale_);
  if (!ctype.is(std::ctype_base::alpha, text.front())) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (!ctype.is(std::ctype_base::alnum, c) && c != '_') return false;
  }
  return true;
}

std::size_t findOneOf(std::string_view text, std::size_t from, char a, char b, char c) noexcept {
  const std::size_t size = text.size();
  const char* const data = text.data();
#if defined(__SSE2__)
  if (from + 16 <= size) {
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const __m128i wantC = _mm_set1_epi8(c);
    for (; from + 16 <= size; from += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
      const __m128i hits =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB)),
                       _mm_cmpeq_epi8(block, wantC));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      if (mask != 0) return from + static_cast<unsigned>(__builtin_ctz(mask));
    }
  }
#endif
  while (from < size && data[from] != a && data[from] != b && data[from] != c) ++from;
  return from;
}

}  // namespace tessel
