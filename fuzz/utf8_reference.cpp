/*
 * Converts between 16-bit wide text and UTF-8 one unit or byte at a time, with the shared helpers
 * appendUtf8 and appendUtf16 building each code point's output form. Both directions stop at the
 * first NUL. wideToUtf8 joins each high surrogate followed by a low one into one code point and
 * writes every other unit on its own. utf8ToWide writes U+FFFD for each byte that starts no
 * sequence and for each sequence that breaks off.
 */
#include "fuzz/utf8_reference.h"

#include <cstdint>

namespace tessel::reference {

namespace {

bool isHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUtf16(WideString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<WCHAR>(cp);
  } else {
    cp -= 0x10000;
    // For U+1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
    // low unit is 0xDC00 + 0x200 = 0xDE00.
    out += static_cast<WCHAR>(0xD800 + (cp >> 10));
    out += static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
  }
}

// Length of the sequence a lead byte starts (1 to 4), or 0 when it starts
// none.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may follow `lead` as the second byte: this refuses overlong
// forms and code points beyond U+10FFFF, and lets the three-byte forms of
// surrogates through.
bool secondByteFits(unsigned char lead, unsigned char byte) {
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
  return byte >= low && byte <= high;
}

}  // namespace

std::string wideToUtf8(const WideString& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    const char32_t unit = static_cast<std::uint16_t>(text[i]);
    if (isHighSurrogate(unit) && i + 1 < text.size() &&
        isLowSurrogate(static_cast<std::uint16_t>(text[i + 1]))) {
      const char32_t low = static_cast<std::uint16_t>(text[i + 1]);
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else {
      // A surrogate without its partner lands here too and is written as its own three-byte form.
      appendUtf8(out, unit);
    }
  }
  return out;
}

WideString utf8ToWide(const std::string& text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] != '\0') ++end;
  WideString out;
  std::size_t pos = 0;
  while (pos < end) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = sequenceLength(lead);
    if (length <= 1) {  // ASCII, or a byte that starts nothing
      out += static_cast<WCHAR>(length == 1 ? lead : 0xFFFD);
      ++pos;
      continue;
    }
    // Keeps the lead's payload bits: 0xFF >> 3 = 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t cp = lead & (0xFF >> (length + 1));
    int taken = 1;
    while (taken < length && pos + taken < end) {
      const auto byte = static_cast<unsigned char>(text[pos + taken]);
      if (taken == 1 ? !secondByteFits(lead, byte) : (byte & 0xC0) != 0x80) break;
      cp = (cp << 6) | (byte & 0x3F);
      ++taken;
    }
    // Only the bytes that fit are consumed, so a byte that breaks a sequence is read again as a
    // lead. A cut-off sequence therefore gives a single U+FFFD.
    pos += taken;
    if (taken == length) {
      appendUtf16(out, cp);
    } else {
      out += static_cast<WCHAR>(0xFFFD);
    }
  }
  return out;
}

}  // namespace tessel::reference
