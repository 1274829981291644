#include "common/text_conversion.h"

#include <algorithm>
#include <cstdint>

namespace tessel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes the UTF-8 form of `cp` at `out` and returns the position after it.
char* writeUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void appendUtf16(WideString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<WCHAR>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<WCHAR>(0xD800 + (cp >> 10));
    out += static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
  }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range the second byte of a sequence must lie in, given its lead byte;
// this is where overlong forms and code points beyond U+10FFFF are refused.
// Three-byte forms of surrogates (after 0xED) are accepted on purpose: they
// are how lone surrogates travel.
void secondByteRange(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
}

// Number of bytes of the sequence that `lead` starts; 0 for a byte that
// cannot start one.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string wideToUtf8(const WideString& text) {
  // At most three bytes per unit (a pair of units gives four): write into a
  // buffer of that size, then cut it to what was written.
  std::string out(text.size() * 3, '\0');
  char* const begin = out.data();
  char* end = begin;
  for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    const char32_t unit = static_cast<std::uint16_t>(text[i]);
    if (isHighSurrogate(unit) && i + 1 < text.size()) {
      const char32_t next = static_cast<std::uint16_t>(text[i + 1]);
      if (isLowSurrogate(next)) {
        end = writeUtf8(end, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    end = writeUtf8(end, unit);
  }
  out.resize(static_cast<std::size_t>(end - begin));
  return out;
}

WideString utf8ToWide(const std::string& text) {
  const std::size_t end = std::min(text.find('\0'), text.size());
  WideString out;
  out.reserve(end);
  std::size_t pos = 0;
  while (pos < end) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = sequenceLength(lead);
    if (length == 1) {
      out += static_cast<WCHAR>(lead);
      ++pos;
      continue;
    }
    if (length == 0) {  // a stray continuation byte or an invalid lead
      out += static_cast<WCHAR>(kReplacement);
      ++pos;
      continue;
    }
    // Take as many bytes of the sequence as are well formed; stop at the
    // first that is not, which then starts the next round.
    char32_t cp = lead & (0xFF >> (length + 1));
    int taken = 1;
    unsigned char low = 0;
    unsigned char high = 0;
    secondByteRange(lead, low, high);
    while (taken < length && pos + taken < end) {
      const auto byte = static_cast<unsigned char>(text[pos + taken]);
      const bool ok = taken == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
      if (!ok) break;
      cp = (cp << 6) | (byte & 0x3F);
      ++taken;
    }
    pos += taken;
    if (taken == length) {
      appendUtf16(out, cp);
    } else {
      out += static_cast<WCHAR>(kReplacement);
    }
  }
  return out;
}

std::string wideToAnsi(const WideString& text) {
  const int length = static_cast<int>(std::min(text.find(WCHAR{0}), text.size()));
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  const int written =
      WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return out;
}

WideString ansiToWide(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  WideString out(static_cast<std::size_t>(size), WCHAR{0});
  const int written =
      MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), length, out.data(), size);
  out.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return out;
}

std::vector<std::string> splitKeepDelimiters(const std::string& text,
                                             const std::string& delimiters) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t found = text.find_first_of(delimiters, pos);
    if (found == std::string::npos) {
      tokens.push_back(text.substr(pos));
      break;
    }
    tokens.push_back(text.substr(pos, found - pos));
    tokens.push_back(text.substr(found, 1));
    pos = found + 1;
  }
  return tokens;
}

WideString& removeChars(WideString& text, const WideString& set) {
  std::erase_if(text, [&set](WCHAR unit) { return set.find(unit) != WideString::npos; });
  return text;
}

}  // namespace tessel
