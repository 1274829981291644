/*
 * The number is read with its own digit classifier and a 64-bit accumulator that stops growing at
 * the 32-bit maximum.
 */
#include "aolprov/unsigned_text.h"

#include <cstdint>

namespace tessel::aolprov {

namespace {

bool isSpace(WCHAR c) noexcept {
  return c == WIDE(' ') || (c >= WIDE('\t') && c <= WIDE('\r'));
}

int digitValue(WCHAR c) noexcept {
  if (c >= WIDE('0') && c <= WIDE('9')) return c - WIDE('0');
  if (c >= WIDE('a') && c <= WIDE('z')) return c - WIDE('a') + 10;
  if (c >= WIDE('A') && c <= WIDE('Z')) return c - WIDE('A') + 10;
  // 99 is above any base, so a non-digit ends the loop. Letters count on past 9, so in base 10 the
  // letter 'a' (10) also stops it.
  return 99;
}

}  // namespace

ULONG readUnsigned(const WCHAR* text, int base) noexcept {
  if (text == nullptr) return 0;
  const WCHAR* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == WIDE('+') || *p == WIDE('-')) {
    negative = *p == WIDE('-');
    ++p;
  }
  if (base == 16 && p[0] == WIDE('0') && (p[1] == WIDE('x') || p[1] == WIDE('X')) &&
      digitValue(p[2]) < 16) {
    p += 2;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; digitValue(*p) < base; ++p) {
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(*p));
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  const auto result = static_cast<std::uint32_t>(value);
  // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF and "-5" gives 0xFFFFFFFB.
  return static_cast<ULONG>(negative ? 0u - result : result);
}

}  // namespace tessel::aolprov
