#include "common/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ascii.h"

namespace tessel {
namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  WideString wide;
};

// Valid text: both directions give each other exactly.
TEST(Utf8, ValidTextBothWays) {
  const std::vector<Utf8Case> cases = {
      {"ascii", "abc", WIDE("abc")},
      {"two-byte", "\xC3\xA9", WideString{0x00E9}},
      {"three-byte", "\xE2\x82\xAC", WideString{0x20AC}},
      {"last BMP", "\xEF\xBF\xBF", WideString{0xFFFF}},
      {"four-byte is a surrogate pair", "\xF0\x9F\x98\x80", WideString{0xD83D, 0xDE00}},
      {"highest code point", "\xF4\x8F\xBF\xBF", WideString{0xDBFF, 0xDFFF}},
      {"mixed", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z",
       WideString{u'a', 0x00E9, 0x65E5, 0xD83D, 0xDE00, u'z'}},
      {"lone high surrogate", "\xED\xA0\xBD", WideString{0xD83D}},
      {"lone low surrogate then text", "\xED\xB8\x80x", WideString{0xDE00, u'x'}},
      {"empty", "", WideString{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.name;
  }
}

// Each maximal invalid subpart becomes one U+FFFD and never swallows the
// valid character that follows it.
TEST(Utf8, InvalidInputIsReplacedPerMaximalSubpart) {
  constexpr WCHAR R = 0xFFFD;
  const std::vector<Utf8Case> cases = {
      {"stray continuation",
       "\x80"
       "a",
       WideString{R, u'a'}},
      {"bad continuation keeps next",
       "\xC3"
       "a",
       WideString{R, u'a'}},
      {"overlong two-byte", "\xC0\xAF", WideString{R, R}},
      {"overlong three-byte", "\xE0\x80\xAF", WideString{R, R, R}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", WideString{R, R, R, R}},
      {"five-byte form", "\xF8\x88\x80\x80\x80", WideString{R, R, R, R, R}},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80", WideString{R, R, R, R, R, R}},
      {"truncated three-byte at end", "a\xE2\x82", WideString{u'a', R}},
      {"truncated four-byte then ascii",
       "\xF0\x9F\x98"
       "b",
       WideString{R, u'b'}},
      {"lead at the very end", "\xF0", WideString{R}},
      {"invalid bytes FE FF", "\xFE\xFF", WideString{R, R}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.name;
}

// The conversions copy ASCII a block at a time and take the exact rules at
// the first unit that is not: every sequence, the end of the text and a NUL
// at every position around the block edges.
TEST(Utf8, SequencesAtEveryPositionAroundBlocks) {
  constexpr WCHAR R = 0xFFFD;
  const std::vector<Utf8Case> sequences = {
      {"two-byte", "\xC3\xA9", WideString{0x00E9}},
      {"three-byte", "\xE6\x97\xA5", WideString{0x65E5}},
      {"pair", "\xF0\x9F\x98\x80", WideString{0xD83D, 0xDE00}},
      {"lone surrogate", "\xED\xA0\xBD", WideString{0xD83D}},
      {"invalid", "\xC0\xAF", WideString{R, R}},
  };
  for (std::size_t before = 0; before <= 40; ++before) {
    for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{17}}) {
      const std::string head(before, 'a');
      const std::string tail(after, 'z');
      for (const auto& c : sequences) {
        SCOPED_TRACE(testing::Message() << c.name << " after " << before << ", " << after);
        const WideString wide = widen(head) + c.wide + widen(tail);
        EXPECT_EQ(utf8ToWide(head + c.utf8 + tail), wide);
        if (c.wide[0] != R) {
          EXPECT_EQ(wideToUtf8(wide), head + c.utf8 + tail);
        }
      }
      // A sequence cut short by the end of the text.
      EXPECT_EQ(utf8ToWide(head + "\xE6\x97"), widen(head) + WideString{R}) << before;
      // A NUL ends the text, inside a block or at its edge.
      const std::string withNul = head + std::string(1, '\0') + tail;
      EXPECT_EQ(utf8ToWide(withNul), widen(head)) << before;
      EXPECT_EQ(wideToUtf8(widen(withNul)), head) << before;
    }
  }
  // A pair split across the edge of two blocks of eight units.
  for (std::size_t before = 5; before <= 17; ++before) {
    const WideString wide = widen(std::string(before, 'a')) + WideString{0xD83D, 0xDE00, u'b'};
    EXPECT_EQ(wideToUtf8(wide), std::string(before, 'a') + "\xF0\x9F\x98\x80" + "b") << before;
  }
}

TEST(Utf8, StopsAtFirstNul) {
  EXPECT_EQ(utf8ToWide(std::string("ab\0cd", 5)), WIDE("ab"));
  EXPECT_EQ(wideToUtf8(WideString(WIDE("ab\0cd"), 5)), "ab");
}

// Wide text is measured before it is written: well-formed text gets exactly
// its size, and ill-formed text, which can need more (a stray continuation
// byte becomes a unit of its own), still comes out whole.  The texts are
// long enough to pass the measuring's skips of ASCII and its counter sums.
TEST(Utf8, WideResultIsSizedByMeasuring) {
  std::string wellFormed;
  WideString expected;
  for (int i = 0; i < 1500; ++i) {
    wellFormed += "a\xC3\xA9\xE9\xA3\x8E\xF0\x9F\x98\x80";
    expected += WideString{u'a', 0x00E9, 0x98CE, 0xD83D, 0xDE00};
  }
  wellFormed += std::string(100, 'z');
  expected += WideString(100, u'z');
  const WideString wide = utf8ToWide(wellFormed);
  EXPECT_EQ(wide, expected);
  EXPECT_EQ(wide.capacity(), wide.size());

  const std::string stray = "ab" + std::string(5000, '\x80') + "cd";
  EXPECT_EQ(utf8ToWide(stray), WIDE("ab") + WideString(5000, WCHAR{0xFFFD}) + WIDE("cd"));
}

TEST(Utf8, AnyWideTextRoundTrips) {
  // Every single unit, and every pairing of a surrogate with its neighbours.
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    const WideString text{u'x', static_cast<WCHAR>(unit), u'y'};
    ASSERT_EQ(utf8ToWide(wideToUtf8(text)), text) << unit;
  }
  const WideString reversedPair{0xDE00, 0xD83D, 0xD83D};
  EXPECT_EQ(utf8ToWide(wideToUtf8(reversedPair)), reversedPair);
}

TEST(Ansi, WindowsCodePageBothWays) {
  // é and € are in Windows-1252 (€ at 0x80); ✓ is not and becomes "?".
  EXPECT_EQ(wideToAnsi(WideString{u'a', 0x00E9, 0x20AC}), "a\xE9\x80");
  EXPECT_EQ(wideToAnsi(WideString{0x2713, u'b'}), "?b");
  EXPECT_EQ(wideToAnsi(WideString(WIDE("ab\0cd"), 5)), "ab");
  EXPECT_EQ(wideToAnsi(WideString{}), "");
  EXPECT_EQ(ansiToWide("a\xE9\x80"), (WideString{u'a', 0x00E9, 0x20AC}));
  EXPECT_EQ(ansiToWide(std::string("a\0b", 3)), WideString(WIDE("a\0b"), 3));
  EXPECT_EQ(ansiToWide(""), WideString{});
}

TEST(SplitKeepDelimiters, Table) {
  struct Case {
    std::string text;
    std::string delimiters;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"a,b,,c", ",", {"a", ",", "b", ",", "", ",", "c"}},
      {"a,b,", ",", {"a", ",", "b", ","}},
      {",", ",", {"", ","}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {"k=v;w", "=;", {"k", "=", "v", ";", "w"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitKeepDelimiters(c.text, c.delimiters), c.tokens) << c.text;
  }
}

TEST(RemoveChars, DeletesEveryUnitOfTheSet) {
  WideString text = WIDE("{a-b}-{c}");
  EXPECT_EQ(&removeChars(text, WIDE("{}-")), &text);
  EXPECT_EQ(text, WIDE("abc"));
  WideString untouched = WIDE("abc");
  EXPECT_EQ(removeChars(untouched, WideString{}), WIDE("abc"));
}

}  // namespace
}  // namespace tessel
