// Conformance of BSTR allocation: the length prefix, the NUL after the text,
// embedded NULs, null BSTRs, reallocation, and the lengths the platform
// refuses (so that callers meet their out-of-memory path on both builds).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

// The 32-bit byte length stored just before the first character.
UINT prefixOf(BSTR text) {
  // A BSTR points just past a 32-bit byte count. memcpy reads that count without any alignment or
  // aliasing assumption about the bytes before the text.
  UINT prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const char*>(text) - sizeof prefix, sizeof prefix);
  return prefix;
}

WideString contentOf(BSTR text) {
  // Uses the stored length rather than the first NUL, so embedded NULs stay in the result.
  return WideString(text, SysStringLen(text));
}

TEST(ConformanceBstr, AllocStringLenKeepsLengthAndEmbeddedNuls) {
  const struct {
    const WCHAR* input;
    UINT units;
    WideString expected;
  } cases[] = {
      {WIDE("abc"), 3, WideString(WIDE("abc"))},
      {WIDE("abcdef"), 2, WideString(WIDE("ab"))},
      {WIDE("a\0b"), 3, WideString(WIDE("a\0b"), 3)},
      {WIDE("abc"), 0, WideString()},
      {nullptr, 3, WideString(3, 0)},  // allocated and zero-filled
  };
  for (const auto& c : cases) {
    BSTR text = SysAllocStringLen(c.input, c.units);
    ASSERT_NE(text, nullptr) << c.units;
    EXPECT_EQ(SysStringLen(text), c.units);
    // The byte length is units times OLECHAR's two bytes; for example, 3 units give 6 bytes, in
    // both SysStringByteLen and the raw prefix.
    EXPECT_EQ(SysStringByteLen(text), c.units * sizeof(OLECHAR));
    EXPECT_EQ(prefixOf(text), c.units * sizeof(OLECHAR));
    EXPECT_EQ(contentOf(text), c.expected);
    // The terminating NUL sits at index units, just outside the counted length.
    EXPECT_EQ(text[c.units], 0) << "NUL unit after the text";
    SysFreeString(text);
  }
}

TEST(ConformanceBstr, AllocStringStopsAtTheFirstNul) {
  // SysAllocString returns null for null input, unlike SysAllocStringLen, which allocates a
  // zero-filled string.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  BSTR empty = SysAllocString(WIDE(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
  BSTR text = SysAllocString(WIDE("hello\0world"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(contentOf(text), WideString(WIDE("hello")));
  SysFreeString(text);
}

TEST(ConformanceBstr, ByteLenKeepsOddLengths) {
  // Three bytes is an odd length; SysStringLen rounds down, so 3 / 2 gives 1 unit, while the byte
  // length keeps 3.
  BSTR text = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringByteLen(text), 3u);
  EXPECT_EQ(SysStringLen(text), 1u);
  const char* bytes = reinterpret_cast<const char*>(text);
  // Four bytes are compared: "abc" plus the NUL byte appended right after them.
  EXPECT_EQ(std::memcmp(bytes, "abc", 4), 0) << "bytes kept, NUL byte after them";
  SysFreeString(text);

  BSTR zeros = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringByteLen(zeros), 5u);
  const char expected[6] = {};
  // Six bytes are compared: the five zero-filled bytes and the terminating NUL.
  EXPECT_EQ(std::memcmp(zeros, expected, 6), 0);
  SysFreeString(zeros);
}

TEST(ConformanceBstr, NullBstrReadsAsEmpty) {
  // A null BSTR reports zero lengths, and freeing it does nothing.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(ConformanceBstr, AbsurdLengthsAreRefused) {
  // 0x40000000 units already need 0x80000000 bytes. Every listed count must give null, so that
  // callers take their out-of-memory path.
  const UINT units[] = {0x7FFFFFFFu, 0x40000000u, 0x80000000u, 0xFFFFFFFFu};
  for (UINT n : units) {
    EXPECT_EQ(SysAllocStringLen(nullptr, n), nullptr) << std::hex << n;
  }
  const UINT bytes[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (UINT n : bytes) {
    EXPECT_EQ(SysAllocStringByteLen(nullptr, n), nullptr) << std::hex << n;
  }
}

TEST(ConformanceBstr, ReAllocStringReplacesTheText) {
  BSTR text = SysAllocString(WIDE("hello"));
  ASSERT_EQ(SysReAllocString(&text, WIDE("world!!")), TRUE);
  EXPECT_EQ(contentOf(text), WideString(WIDE("world!!")));

  // The new text may come from the old string itself.
  ASSERT_EQ(SysReAllocString(&text, text + 2), TRUE);
  EXPECT_EQ(contentOf(text), WideString(WIDE("rld!!")));

  // A null source frees the string and leaves it null, yet still reports TRUE.
  ASSERT_EQ(SysReAllocString(&text, nullptr), TRUE);
  EXPECT_EQ(text, nullptr);

  // Reallocating from null works like a fresh allocation.
  ASSERT_EQ(SysReAllocString(&text, WIDE("x")), TRUE);
  EXPECT_EQ(contentOf(text), WideString(WIDE("x")));
  SysFreeString(text);
}

}  // namespace
