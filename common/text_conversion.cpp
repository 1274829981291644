#include "common/text_conversion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

// How the UTF-8 conversions go fast: text is mostly ASCII (class names,
// paths, descriptions), so both directions look at a block of units at a
// time (eight wide units or sixteen bytes, with SSE2, which every x86-64
// has) and copy the block when it is all ASCII.  At the first unit of a
// block that is not, they fall back to the exact rules for one sequence and
// return to blocks at the next ASCII unit (UTF-8 to wide: at the next four
// ASCII bytes in a row, shorter gaps being copied on the way).  A block is
// only loaded when it lies wholly inside the text, and each output is
// allocated once at the size measured first: exactly for UTF-8; for wide
// text, exactly when the UTF-8 is well-formed (ill-formed text may grow it
// once).  Sizing wide text at its upper bound instead (one unit per byte)
// asked up to half as much again for text that is not ASCII, and a larger
// block costs the heap more than the measuring pass does.

namespace {

static_assert(sizeof(WCHAR) == 2, "wide text is UTF-16");

constexpr WCHAR kReplacement = 0xFFFD;
// Units of wide output gathered on the stack before they are appended.
constexpr std::size_t kChunkUnits = 4096;

bool isHighSurrogate(std::uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(std::uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::uint16_t unitAt(const WCHAR* text, std::size_t i) {
  return static_cast<std::uint16_t>(text[i]);
}

#if defined(__SSE2__)
constexpr std::size_t kWideBlock = 8;
constexpr std::size_t kByteBlock = 16;

__m128i loadBlock(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

__m128i wideLanes(std::uint16_t value) {
  return _mm_set1_epi16(static_cast<short>(value));
}

// Index of the lowest set bit of a non-zero mask.
unsigned lowestBit(unsigned mask) {
  return static_cast<unsigned>(__builtin_ctz(mask));
}
#endif

// Adds to `extra` the bytes of UTF-8 beyond one per unit that the units from
// `i` on need, one unit (or surrogate pair) at a time, and sets `length` to
// the position of the first NUL unit if there is one.
void measureUnits(const WCHAR* text, std::size_t i, std::size_t size, std::size_t& length,
                  std::size_t& extra) {
  for (; i < size; ++i) {
    const std::uint16_t unit = unitAt(text, i);
    if (unit == 0) {
      length = i;
      return;
    }
    if (unit >= 0x800) {
      extra += 2;
      // A pair is four bytes for two units: two beyond one per unit, which
      // the high half has counted.
      if (isHighSurrogate(unit) && i + 1 < size && isLowSurrogate(unitAt(text, i + 1))) ++i;
    } else if (unit >= 0x80) {
      extra += 1;
    }
  }
}

// The units of `text` up to its first NUL (`length`), and the size of
// their UTF-8 form.
void measureUtf8(const WCHAR* text, std::size_t size, std::size_t& length, std::size_t& bytes) {
  length = size;
  std::size_t extra = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Per lane: +1 for a unit of 0x80 and above, +1 more for 0x800 and above
  // (so +2 for each surrogate), counted in 16-bit lanes and added up before
  // they can overflow.  A high surrogate followed by a low one is four bytes
  // for the two units, two less than both counted alone: pairs are found
  // from lane masks, across blocks through the last lane's bit.
  const __m128i zero = _mm_setzero_si128();
  const __m128i flip = wideLanes(0x8000);  // unsigned order by a signed compare
  const __m128i above7F = wideLanes(0x807F);
  const __m128i above7FF = wideLanes(0x87FF);
  const __m128i surrogateBits = wideLanes(0xF800);
  const __m128i halfBits = wideLanes(0xFC00);
  const __m128i asciiBits = wideLanes(0xFF80);
  __m128i counts = zero;
  unsigned blocks = 0;
  std::size_t pairs = 0;
  unsigned highBefore = 0;  // the unit before the block is a high surrogate
  const auto addCounts = [&] {
    alignas(16) std::int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(counts, wideLanes(1)));
    extra += static_cast<std::size_t>(sums[0]) + static_cast<std::size_t>(sums[1]) +
             static_cast<std::size_t>(sums[2]) + static_cast<std::size_t>(sums[3]);
    counts = zero;
    blocks = 0;
  };
  // One bit per lane of a 16-bit compare result.
  const auto laneBits = [&](__m128i lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, zero)));
  };
  for (; i + kWideBlock <= size; i += kWideBlock) {
    if (i + 2 * kWideBlock <= size) {
      // Two blocks of ASCII without a NUL: one byte per unit, nothing to
      // count.
      const __m128i a = loadBlock(text + i);
      const __m128i b = loadBlock(text + i + kWideBlock);
      const __m128i nul = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
      const __m128i high = _mm_and_si128(_mm_or_si128(a, b), asciiBits);
      if ((_mm_movemask_epi8(nul) | (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) ^ 0xFFFF)) ==
          0) {
        highBefore = 0;
        i += kWideBlock;  // and the loop's step
        continue;
      }
    }
    const __m128i v = loadBlock(text + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0) break;  // the end is in this block
    const __m128i flipped = _mm_xor_si128(v, flip);
    counts = _mm_sub_epi16(counts, _mm_cmpgt_epi16(flipped, above7F));
    counts = _mm_sub_epi16(counts, _mm_cmpgt_epi16(flipped, above7FF));
    if (++blocks == 8192) addCounts();
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, surrogateBits), wideLanes(0xD800))) ==
        0) {
      highBefore = 0;
      continue;
    }
    const __m128i halves = _mm_and_si128(v, halfBits);
    const unsigned high = laneBits(_mm_cmpeq_epi16(halves, wideLanes(0xD800)));
    const unsigned low = laneBits(_mm_cmpeq_epi16(halves, wideLanes(0xDC00)));
    pairs += static_cast<std::size_t>(std::popcount(((high << 1) | highBefore) & low));
    highBefore = high >> 7;
  }
  addCounts();
  extra -= 2 * pairs;
  // The low half of a pair that began in the last block: no bytes of its own.
  if (highBefore != 0 && i < size && isLowSurrogate(unitAt(text, i))) ++i;
#endif
  measureUnits(text, i, size, length, extra);
  bytes = length + extra;
}

// The number of wide units that the UTF-8 `text` becomes when it is
// well-formed and holds no NUL: one per byte that is not a continuation byte
// (10xxxxxx), and one more per lead of a four-byte sequence, which becomes a
// surrogate pair.  Ill-formed text can need more, since each stray
// continuation byte becomes a U+FFFD of its own.
std::size_t wideUnitsOfWellFormed(const unsigned char* text, std::size_t size) {
  std::size_t units = size;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Runs of ASCII are skipped 64 bytes at a time.  Elsewhere each block
  // counts, in byte lanes, -1 per continuation byte (signed below -64) and
  // +1 per byte of 0xF0 and above; the lanes are summed before they can
  // overflow (at most 255 blocks).
  const __m128i zero = _mm_setzero_si128();
  const __m128i continuationBelow = _mm_set1_epi8(-64);
  const __m128i fourByteLead = _mm_set1_epi8(static_cast<char>(0xF0));
  __m128i continuations = zero;
  __m128i leads = zero;
  unsigned blocks = 0;
  const auto addCounts = [&] {
    const __m128i c = _mm_sad_epu8(continuations, zero);
    const __m128i l = _mm_sad_epu8(leads, zero);
    units -= static_cast<std::size_t>(_mm_cvtsi128_si32(c)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 8)));
    units += static_cast<std::size_t>(_mm_cvtsi128_si32(l)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(l, 8)));
    continuations = zero;
    leads = zero;
    blocks = 0;
  };
  const auto countBlock = [&](__m128i v) {
    continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(v, continuationBelow));
    leads = _mm_sub_epi8(leads, _mm_cmpeq_epi8(_mm_max_epu8(v, fourByteLead), v));
    if (++blocks == 255) addCounts();
  };
  while (i + kByteBlock <= size) {
    if (i + 4 * kByteBlock <= size) {
      const __m128i a = loadBlock(text + i);
      const __m128i b = loadBlock(text + i + kByteBlock);
      const __m128i c = loadBlock(text + i + 2 * kByteBlock);
      const __m128i d = loadBlock(text + i + 3 * kByteBlock);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
        countBlock(a);
        countBlock(b);
        countBlock(c);
        countBlock(d);
      }
      i += 4 * kByteBlock;
    } else {
      countBlock(loadBlock(text + i));
      i += kByteBlock;
    }
  }
  addCounts();
#endif
  for (; i < size; ++i) {
    if ((text[i] & 0xC0) == 0x80) --units;
    if (text[i] >= 0xF0) ++units;
  }
  return units;
}

// Whether the four bytes at `at` are all ASCII (NUL among them).
bool asciiWord(const unsigned char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return (word & 0x80808080u) == 0;
}

// Writes the UTF-8 of the unit (or surrogate pair) at `i` and answers the
// position after it.
std::size_t writeSequence(const WCHAR* text, std::size_t i, std::size_t length, char*& out) {
  char32_t cp = unitAt(text, i);
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
    return i + 1;
  }
  if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    return i + 1;
  }
  std::size_t next = i + 1;
  if (isHighSurrogate(static_cast<std::uint16_t>(cp)) && next < length &&
      isLowSurrogate(unitAt(text, next))) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (unitAt(text, next) - 0xDC00u);
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    ++next;
  } else {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
  }
  *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  return next;
}

// The number of bytes of the sequence that `lead` starts; 0 for a byte that
// cannot start one.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may follow `lead` as the second byte of its sequence: this
// is where overlong forms and code points beyond U+10FFFF are refused.  The
// three-byte forms of surrogates (after 0xED) pass on purpose: they are how
// lone surrogates travel.
bool secondByteFits(unsigned char lead, unsigned char byte) {
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
  return byte >= low && byte <= high;
}

// Reads the sequence that starts at `pos` (a byte of 0x80 and above) by
// the exact rules and writes its unit, its surrogate pair or one U+FFFD for
// its maximal invalid subpart; answers the position after what it took.  It
// never takes a NUL (which is no continuation byte) and never reads at or
// past `size`.
std::size_t readSequence(const unsigned char* text, std::size_t pos, std::size_t size,
                         WCHAR*& out) {
  const unsigned char lead = text[pos];
  const int length = sequenceLength(lead);
  if (length == 0) {  // a stray continuation byte or an invalid lead
    *out++ = kReplacement;
    return pos + 1;
  }
  char32_t cp = lead & (0xFF >> (length + 1));
  int taken = 1;
  while (taken < length && pos + taken < size) {
    const unsigned char byte = text[pos + taken];
    if (taken == 1 ? !secondByteFits(lead, byte) : (byte & 0xC0) != 0x80) break;
    cp = (cp << 6) | (byte & 0x3F);
    ++taken;
  }
  if (taken < length) {
    *out++ = kReplacement;
  } else if (cp < 0x10000) {
    *out++ = static_cast<WCHAR>(cp);
  } else {
    cp -= 0x10000;
    *out++ = static_cast<WCHAR>(0xD800 + (cp >> 10));
    *out++ = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
  }
  return pos + static_cast<std::size_t>(taken);
}

}  // namespace

std::string wideToUtf8(const WideString& text) {
  const WCHAR* const in = text.data();
  std::size_t length = 0;
  std::size_t bytes = 0;
  measureUtf8(in, text.size(), length, bytes);
  std::string result(bytes, '\0');
  char* out = result.data();
  std::size_t i = 0;
  while (i < length) {
#if defined(__SSE2__)
    if (i + 2 * kWideBlock <= length) {
      const __m128i a = loadBlock(in + i);
      const __m128i b = loadBlock(in + i + kWideBlock);
      const __m128i high = _mm_and_si128(_mm_or_si128(a, b), wideLanes(0xFF80));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
        i += 2 * kWideBlock;
        out += 2 * kWideBlock;
        continue;
      }
    }
    if (i + kWideBlock <= length) {
      // Narrow the whole block and keep its leading ASCII units; the bytes
      // written for the rest are overwritten by the exact writes after
      // them.  Eight or more units remain, so at least eight bytes of
      // output do too.
      const __m128i v = loadBlock(in + i);
      const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi16(_mm_and_si128(v, wideLanes(0xFF80)), _mm_setzero_si128())));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
      if (ascii == 0xFFFF) {
        i += kWideBlock;
        out += kWideBlock;
        continue;
      }
      const std::size_t run = lowestBit(~ascii & 0xFFFF) / 2;
      i += run;
      out += run;
    }
#endif
    // Exact writes while the units are not ASCII (at least the one that
    // stopped the block).
    do {
      i = writeSequence(in, i, length, out);
    } while (i < length && unitAt(in, i) >= 0x80);
  }
  return result;
}

WideString utf8ToWide(const std::string& text) {
  const auto* const in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  // The result is allocated at its measured size.  The units are written into
  // a chunk on the stack and appended from there: sizing the result first
  // would have the runtime fill it a unit at a time (wmemset), which costs
  // more than the copy.  Runs of ASCII go through the chunk in a tight loop
  // of whole blocks; the chunk (8 KB) is large enough that appending it
  // costs little per unit.
  WideString result;
  result.reserve(wideUnitsOfWellFormed(in, size));
  WCHAR chunk[kChunkUnits];
  WCHAR* const chunkEnd = chunk + kChunkUnits;
  WCHAR* out = chunk;
  const auto flush = [&] {
    result.append(chunk, static_cast<std::size_t>(out - chunk));
    out = chunk;
  };
  std::size_t pos = 0;
  while (pos < size) {
    if (chunkEnd - out < 16) flush();
#if defined(__SSE2__)
    if (pos + kByteBlock <= size) {
      // Whole blocks in one tight loop, as many as remain and the chunk
      // holds: each is widened whole, and of the block that holds a byte of
      // 0x80 and above or NUL only the run of ASCII before it is kept.
      const __m128i zero = _mm_setzero_si128();
      std::size_t blocks =
          std::min(static_cast<std::size_t>(chunkEnd - out), size - pos) / kByteBlock;
      unsigned stops = 0;
      while (blocks-- != 0) {
        const __m128i v = loadBlock(in + pos);
        stops = static_cast<unsigned>(_mm_movemask_epi8(v)) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
        if (stops != 0) break;
        pos += kByteBlock;
        out += kByteBlock;
      }
      if (stops == 0) continue;  // the chunk is full, or less than a block remains
      const unsigned run = lowestBit(stops);
      pos += run;
      out += run;
    }
#endif
    // Exact reads of sequences.  ASCII bytes between them are copied here
    // too while fewer than four come in a row: a short gap (a space between
    // words of another script) is not worth the blocks.
    do {
      if (chunkEnd - out < 2) flush();
      const unsigned lead = in[pos];
      if (lead < 0x80) {
        if (lead == 0) {
          size = pos;  // the text ends at its first NUL
          break;
        }
        *out++ = static_cast<WCHAR>(lead);
        ++pos;
        continue;
      }
      if (pos + 4 <= size) {
        const unsigned b1 = in[pos + 1];
        const unsigned b2 = in[pos + 2];
        const unsigned b3 = in[pos + 3];
        if (lead < 0xE0) {
          if (lead >= 0xC2 && (b1 & 0xC0) == 0x80) {
            *out++ = static_cast<WCHAR>(((lead & 0x1F) << 6) | (b1 & 0x3F));
            pos += 2;
            continue;
          }
        } else if (lead < 0xF0) {
          if (secondByteFits(static_cast<unsigned char>(lead), static_cast<unsigned char>(b1)) &&
              (b2 & 0xC0) == 0x80) {
            *out++ = static_cast<WCHAR>(((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
            pos += 3;
            continue;
          }
        } else if (lead <= 0xF4 &&
                   secondByteFits(static_cast<unsigned char>(lead),
                                  static_cast<unsigned char>(b1)) &&
                   (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
          const char32_t cp =
              (((lead & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F)) -
              0x10000;
          *out++ = static_cast<WCHAR>(0xD800 + (cp >> 10));
          *out++ = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
          pos += 4;
          continue;
        }
      }
      pos = readSequence(in, pos, size, out);
    } while (pos < size && !(pos + 4 <= size && asciiWord(in + pos)));
  }
  flush();
  return result;
}

std::string wideToAnsi(const WideString& text) {
  const int length = static_cast<int>(std::min(text.find(WCHAR{0}), text.size()));
  if (length == 0) return {};
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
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
