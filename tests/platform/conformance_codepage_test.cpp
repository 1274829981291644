// Conformance of the code-page conversions: Windows-1252 as the ANSI code
// page (its 0x80-0x9F characters, its undefined bytes, best fit and the
// default character) and UTF-8 (surrogate pairs, U+FFFD for invalid input,
// the strict flags), with the sizes, buffer rules and error codes of
// MultiByteToWideChar and WideCharToMultiByte.  Output buffers are poisoned
// to show what a call writes; the last error is poisoned to show what it sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Poison values are distinct from any expected output, so any write to a buffer or any
// SetLastError call shows up.
constexpr DWORD kPoisonError = 0xdeadbeef;
constexpr WCHAR kPoisonUnit = static_cast<WCHAR>(0xBEEF);
constexpr char kPoisonByte = static_cast<char>(0xCC);

using Units = std::vector<unsigned>;

// One MultiByteToWideChar call per row. An outSize of 0 makes it a size query with a null buffer;
// result is the expected return value, and 0 means failure.
struct ToWideCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  std::string input;
  int inputLength;  // -1: NUL-terminated
  int outSize;
  int result;
  DWORD error;     // checked when the call fails
  Units expected;  // units written to the buffer
};

// Rows to note: bytes undefined in 1252, such as 0x81, map to the same code point and pass
// MB_ERR_INVALID_CHARS. Each invalid UTF-8 byte becomes its own U+FFFD ("\x80\x80" gives two), but
// a cut sequence "\xE2\x82" gives one. In the too-small rows, the call fails yet the first 3 units
// are still written.
const ToWideCase kToWide[] = {
    {"ansi nul-terminated", CP_ACP, 0, "abc", -1, 16, 4, 0, {'a', 'b', 'c', 0}},
    {"ansi counted", CP_ACP, 0, "abc", 2, 16, 2, 0, {'a', 'b'}},
    {"ansi embedded nul", CP_ACP, 0, std::string("a\0b", 3), 3, 16, 3, 0, {'a', 0, 'b'}},
    {"ansi 0x80-0x9f",
     CP_ACP,
     0,
     "\x80\x82\x85\x8A\x8C\x91\x92\x93\x94\x95\x96\x97\x99\x9F",
     14,
     16,
     14,
     0,
     {0x20AC, 0x201A, 0x2026, 0x0160, 0x0152, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
      0x2014, 0x2122, 0x0178}},
    {"ansi undefined bytes",
     CP_ACP,
     0,
     "\x81\x8D\x8F\x90\x9D",
     5,
     16,
     5,
     0,
     {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
    {"ansi undefined bytes are valid", CP_ACP, MB_ERR_INVALID_CHARS, "\x81", 1, 16, 1, 0, {0x81}},
    {"ansi latin-1 half", CP_ACP, 0, "\xA0\xC9\xFF", 3, 16, 3, 0, {0xA0, 0xC9, 0xFF}},
    {"explicit 1252", 1252, 0, "\x80", 1, 16, 1, 0, {0x20AC}},
    {"ansi size query", CP_ACP, 0, "abc", -1, 0, 4, 0, {}},
    {"ansi buffer too small",
     CP_ACP,
     0,
     "abcdef",
     -1,
     3,
     0,
     ERROR_INSUFFICIENT_BUFFER,
     {'a', 'b', 'c'}},
    {"ansi no room for the nul",
     CP_ACP,
     0,
     "abc",
     -1,
     3,
     0,
     ERROR_INSUFFICIENT_BUFFER,
     {'a', 'b', 'c'}},
    {"zero length", CP_ACP, 0, "abc", 0, 16, 0, ERROR_INVALID_PARAMETER, {}},
    {"unknown flags", CP_ACP, 0x10000, "abc", 3, 16, 0, ERROR_INVALID_FLAGS, {}},
    {"unknown code page", 12345, 0, "abc", 3, 16, 0, ERROR_INVALID_PARAMETER, {}},
    {"utf8 two, three and four bytes",
     CP_UTF8,
     0,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     9,
     16,
     4,
     0,
     {0xE9, 0x20AC, 0xD83D, 0xDE00}},
    {"utf8 highest code point", CP_UTF8, 0, "\xF4\x8F\xBF\xBF", 4, 16, 2, 0, {0xDBFF, 0xDFFF}},
    {"utf8 nul-terminated", CP_UTF8, 0, "ab", -1, 16, 3, 0, {'a', 'b', 0}},
    {"utf8 byte order mark kept",
     CP_UTF8,
     0,
     "\xEF\xBB\xBF"
     "a",
     4,
     16,
     2,
     0,
     {0xFEFF, 'a'}},
    {"utf8 noncharacter is valid",
     CP_UTF8,
     MB_ERR_INVALID_CHARS,
     "\xEF\xBF\xBE",
     3,
     16,
     1,
     0,
     {0xFFFE}},
    {"utf8 size of a pair", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, 0, 2, 0, {}},
    {"utf8 lone continuation", CP_UTF8, 0, "a\x80z", 3, 16, 3, 0, {'a', 0xFFFD, 'z'}},
    {"utf8 two continuations", CP_UTF8, 0, "a\x80\x80z", 4, 16, 4, 0, {'a', 0xFFFD, 0xFFFD, 'z'}},
    {"utf8 cut sequence", CP_UTF8, 0, "a\xE2\x82z", 4, 16, 3, 0, {'a', 0xFFFD, 'z'}},
    {"utf8 cut at the end", CP_UTF8, 0, "a\xC3", 2, 16, 2, 0, {'a', 0xFFFD}},
    {"utf8 invalid bytes",
     CP_UTF8,
     0,
     "a\xFE\xFF"
     "b",
     4,
     16,
     4,
     0,
     {'a', 0xFFFD, 0xFFFD, 'b'}},
    {"utf8 overlong two bytes", CP_UTF8, 0, "\xC0\xAF", 2, 16, 2, 0, {0xFFFD, 0xFFFD}},
    {"utf8 strict",
     CP_UTF8,
     MB_ERR_INVALID_CHARS,
     "a\x80z",
     3,
     16,
     0,
     ERROR_NO_UNICODE_TRANSLATION,
     {}},
    {"utf8 strict size query",
     CP_UTF8,
     MB_ERR_INVALID_CHARS,
     "a\x80z",
     3,
     0,
     0,
     ERROR_NO_UNICODE_TRANSLATION,
     {}},
    {"utf8 buffer too small",
     CP_UTF8,
     0,
     "abcdef",
     6,
     3,
     0,
     ERROR_INSUFFICIENT_BUFFER,
     {'a', 'b', 'c'}},
};

TEST(ConformanceCodePage, MultiByteToWideCharTable) {
  for (const ToWideCase& c : kToWide) {
    WCHAR buffer[16];
    // The buffer is re-poisoned for each row, so one row's output cannot satisfy the next row's
    // check.
    std::fill(std::begin(buffer), std::end(buffer), kPoisonUnit);
    SetLastError(kPoisonError);
    const int result = MultiByteToWideChar(c.codePage, c.flags, c.input.data(), c.inputLength,
                                           c.outSize ? buffer : nullptr, c.outSize);
    EXPECT_EQ(result, c.result) << c.name;
    // A successful call must leave the poisoned last error untouched; a failing call must set the
    // row's code, for example ERROR_INVALID_PARAMETER for a zero input length.
    EXPECT_EQ(GetLastError(), result ? kPoisonError : c.error) << c.name;
    // Size queries have no buffer to inspect.
    if (c.outSize == 0) continue;
    // Expected units are checked even when the call fails, which catches the partial writes in the
    // too-small rows.
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(static_cast<unsigned>(buffer[i]), c.expected[i]) << c.name << " unit " << i;
    }
    // Nothing may be written past the returned count. For "ansi counted" the result is 2 and
    // buffer[2] stays poison, so counted input gets no NUL added.
    if (result > 0 && result < 16) {
      EXPECT_EQ(buffer[result], kPoisonUnit) << c.name;
    }
  }
}

TEST(ConformanceCodePage, MultiByteToWideCharRefusesNullPointers) {
  WCHAR buffer[4];
  SetLastError(kPoisonError);
  // A null source with a non-zero length is refused with ERROR_INVALID_PARAMETER instead of being
  // read.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kPoisonError);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Same scheme for WideCharToMultiByte. A null defaultChar leaves the code page's own default
// ('?'); a usedDefault of -1 passes a null flag pointer.
struct ToBytesCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  WideString input;
  int inputLength;
  int outSize;
  const char* defaultChar;
  int result;
  DWORD error;
  std::string expected;
  int usedDefault;  // -1: not asked
};

// Best fit maps U+0100 to 'A' and U+2212 to '-' unless WC_NO_BEST_FIT_CHARS is given. A surrogate
// pair becomes two '?' in 1252. "ab€" needs 5 UTF-8 bytes, but with 4 bytes of room only "ab" is
// written.
const ToBytesCase kToBytes[] = {
    {"ansi nul-terminated", CP_ACP, 0, WIDE("abc"), -1, 16, nullptr, 4, 0, std::string("abc", 4),
     0},
    {"ansi embedded nul", CP_ACP, 0, WideString(WIDE("a\0b"), 3), 3, 16, nullptr, 3, 0,
     std::string("a\0b", 3), -1},
    {"ansi 1252 characters", CP_ACP, 0, WIDE("\u20AC\u2018\u0178\u00FF\u00A0"), 5, 16, nullptr, 5,
     0, "\x80\x91\x9F\xFF\xA0", 0},
    {"ansi undefined bytes", CP_ACP, 0, WIDE("\u0081\u008D\u008F\u0090\u009D"), 5, 16, nullptr, 5,
     0, "\x81\x8D\x8F\x90\x9D", 0},
    {"ansi default character", CP_ACP, 0, WIDE("a\u3042z"), 3, 16, nullptr, 3, 0, "a?z", 1},
    {"ansi caller's default", CP_ACP, 0, WIDE("a\u3042z"), 3, 16, "*", 3, 0, "a*z", 1},
    {"ansi best fit", CP_ACP, 0, WIDE("\u0100\u0141\uFF21\u2212"), 4, 16, nullptr, 4, 0, "ALA-", 0},
    {"ansi no best fit", CP_ACP, WC_NO_BEST_FIT_CHARS, WIDE("\u0100z"), 2, 16, nullptr, 2, 0, "?z",
     1},
    {"ansi surrogate pair", CP_ACP, 0, WIDE("\U0001F600"), 2, 16, nullptr, 2, 0, "??", 1},
    {"ansi size query", CP_ACP, 0, WIDE("a\u3042"), -1, 0, nullptr, 3, 0, "", 1},
    {"ansi buffer too small", CP_ACP, 0, WIDE("abcdef"), -1, 3, nullptr, 0,
     ERROR_INSUFFICIENT_BUFFER, "abc", -1},
    {"zero length", CP_ACP, 0, WIDE("abc"), 0, 16, nullptr, 0, ERROR_INVALID_PARAMETER, "", -1},
    {"unknown flags", CP_ACP, 0x10000, WIDE("abc"), 3, 16, nullptr, 0, ERROR_INVALID_FLAGS, "", -1},
    {"unknown code page", 12345, 0, WIDE("abc"), 3, 16, nullptr, 0, ERROR_INVALID_PARAMETER, "",
     -1},
    {"utf8 two and three bytes", CP_UTF8, 0, WIDE("\u00E9\u20AC"), 2, 16, nullptr, 5, 0,
     "\xC3\xA9\xE2\x82\xAC", -1},
    {"utf8 surrogate pair", CP_UTF8, 0, WIDE("\U0001F600"), 2, 16, nullptr, 4, 0,
     "\xF0\x9F\x98\x80", -1},
    {"utf8 nul-terminated", CP_UTF8, 0, WIDE("ab"), -1, 16, nullptr, 3, 0, std::string("ab", 3),
     -1},
    {"utf8 noncharacters", CP_UTF8, 0, WIDE("\uFFFE\uFFFF"), 2, 16, nullptr, 6, 0,
     "\xEF\xBF\xBE\xEF\xBF\xBF", -1},
    {"utf8 size query", CP_UTF8, 0, WIDE("\u20AC"), 1, 0, nullptr, 3, 0, "", -1},
    // A character that does not fit is not written in part.
    {"utf8 buffer too small", CP_UTF8, 0, WIDE("ab\u20AC"), 3, 4, nullptr, 0,
     ERROR_INSUFFICIENT_BUFFER, "ab", -1},
};

TEST(ConformanceCodePage, WideCharToMultiByteTable) {
  for (const ToBytesCase& c : kToBytes) {
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kPoisonByte);
    // 77 is neither TRUE nor FALSE, so an untouched flag is noticed.
    BOOL used = 77;
    SetLastError(kPoisonError);
    const int result = WideCharToMultiByte(c.codePage, c.flags, c.input.data(), c.inputLength,
                                           c.outSize ? buffer : nullptr, c.outSize, c.defaultChar,
                                           c.usedDefault >= 0 ? &used : nullptr);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(GetLastError(), result ? kPoisonError : c.error) << c.name;
    if (c.usedDefault >= 0) {
      EXPECT_EQ(used, c.usedDefault) << c.name;
    }
    if (c.outSize == 0) continue;
    // Only the expected prefix is compared, and the byte after it must still be poison, which
    // shows that no character was written in part or past its end.
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected) << c.name;
    if (c.expected.size() < 16) {
      EXPECT_EQ(buffer[c.expected.size()], kPoisonByte) << c.name;
    }
  }
}

// Unpaired surrogates become U+FFFD, or fail the strict conversion.
TEST(ConformanceCodePage, Utf8UnpairedSurrogates) {
  const struct {
    Units input;
    std::string expected;
  } cases[] = {
      {{'a', 0xD800, 'z'}, "a\xEF\xBF\xBDz"},
      {{'a', 0xDC00, 'z'}, "a\xEF\xBF\xBDz"},
      {{'a', 0xD800}, "a\xEF\xBF\xBD"},
      {{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    const WideString input(c.input.begin(), c.input.end());
    char buffer[16];
    const int length = static_cast<int>(input.size());
    const int result =
        WideCharToMultiByte(CP_UTF8, 0, input.data(), length, buffer, 16, nullptr, nullptr);
    // A failed call returns 0, so the length is clamped to avoid building a string with a negative
    // size.
    EXPECT_EQ(std::string(buffer, result > 0 ? result : 0), c.expected);
    SetLastError(kPoisonError);
    // With WC_ERR_INVALID_CHARS, every one of these inputs must fail rather than substitute
    // U+FFFD.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, input.data(), length, buffer, 16,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

// UTF-8 has no default character.  Wine accepts the arguments and reports
// that no default was used; Windows refuses them with ERROR_INVALID_PARAMETER.
TEST(ConformanceCodePage, Utf8DefaultCharacterArguments) {
  char buffer[8];
  BOOL used = 77;
  SetLastError(kPoisonError);
  const int result = WideCharToMultiByte(CP_UTF8, 0, WIDE("abc"), 3, buffer, 8, "?", &used);
  if (result == 0) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));  // Windows
  } else {
    EXPECT_EQ(result, 3);  // Wine and the host layer
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(used, FALSE);
  }
}

TEST(ConformanceCodePage, WideCharToMultiByteRefusesNullPointers) {
  char buffer[4];
  SetLastError(kPoisonError);
  // A null source or a null output with a non-zero size is refused instead of dereferenced.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 3, buffer, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kPoisonError);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, WIDE("abc"), 3, nullptr, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ConformanceCodePage, AnsiCodePageIsWindows1252) {
  EXPECT_EQ(GetACP(), 1252u);
  // Every byte survives the round trip through UTF-16.
  std::string all;
  // Bytes 1 to 255 are converted with an explicit count of 255, so no terminator is involved; byte
  // 0 is left out.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  WCHAR wide[256];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all.data(), 255, wide, 256), 255);
  char back[256];
  BOOL used = TRUE;
  // Each byte, the undefined ones included, must come back as itself without the default
  // character, so used stays FALSE.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 255, back, 256, nullptr, &used), 255);
  EXPECT_EQ(std::string(back, 255), all);
  EXPECT_EQ(used, FALSE);
}

}  // namespace
