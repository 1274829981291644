// The ASCII rules of the system (common/ascii.h) and, on the host, of the
// platform layer (its private copy): one table of units at the edges of
// A-Z, a-z and the hexadecimal digits and beyond ASCII, run while the
// process locale is one whose tolower and towlower fold more than A-Z, so
// that a helper built on them fails.
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cwctype>
#include <string>
#include <type_traits>

#ifndef _WIN32
#include "platform/host/src/ascii.h"
#endif

namespace tessel {
namespace {

// Selects the first locale the C library knows that folds letters beyond
// ASCII, for the life of the object; "C" again afterwards.
class FoldingLocale {
 public:
  FoldingLocale() {
    for (const char* name : {"German_Germany.1252", "de_DE.ISO-8859-1", "de_DE.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        name_ = name;
        break;
      }
    }
  }
  ~FoldingLocale() { std::setlocale(LC_ALL, "C"); }
  FoldingLocale(const FoldingLocale&) = delete;
  FoldingLocale& operator=(const FoldingLocale&) = delete;

  const char* name() const { return name_ != nullptr ? name_ : "C (no folding locale installed)"; }
  bool folds() const { return name_ != nullptr; }

 private:
  const char* name_ = nullptr;
};

struct UnitCase {
  unsigned unit;  // also a narrow byte when below 0x100
  unsigned lower;
  unsigned upper;
  int hex;
  const char* what;
};

const UnitCase kUnits[] = {
    {'@', '@', '@', -1, "just before A"},
    {'A', 'a', 'A', 10, "first capital"},
    {'F', 'f', 'F', 15, "last capital hex digit"},
    {'G', 'g', 'G', -1, "first capital beyond the hex digits"},
    {'Z', 'z', 'Z', -1, "last capital"},
    {'[', '[', '[', -1, "just after Z"},
    {'`', '`', '`', -1, "just before a"},
    {'a', 'a', 'A', 10, "first small letter"},
    {'f', 'f', 'F', 15, "last small hex digit"},
    {'g', 'g', 'G', -1, "first small letter beyond the hex digits"},
    {'z', 'z', 'Z', -1, "last small letter"},
    {'{', '{', '{', -1, "just after z"},
    {'/', '/', '/', -1, "just before 0"},
    {'0', '0', '0', 0, "first digit"},
    {'9', '9', '9', 9, "last digit"},
    {':', ':', ':', -1, "just after 9"},
    {0xC4, 0xC4, 0xC4, -1, "A with diaeresis (Windows-1252 byte, U+00C4)"},
    {0xE4, 0xE4, 0xE4, -1, "a with diaeresis"},
    {0xFF, 0xFF, 0xFF, -1, "y with diaeresis, whose capital is beyond one byte"},
    {0x0130, 0x0130, 0x0130, -1, "capital I with dot above"},
    {0x0131, 0x0131, 0x0131, -1, "dotless i"},
    {0x0141, 0x0141, 0x0141, -1, "L with stroke (low byte is 'A')"},
    {0x0161, 0x0161, 0x0161, -1, "s with caron (low byte is 'a')"},
    {0x212A, 0x212A, 0x212A, -1, "Kelvin sign"},
    {0xFF21, 0xFF21, 0xFF21, -1, "fullwidth A"},
    {0xFF10, 0xFF10, 0xFF10, -1, "fullwidth digit zero"},
    {0x0660, 0x0660, 0x0660, -1, "Arabic-Indic digit zero"},
};

template <class Unit, class Lower, class Upper, class Hex>
void expectUnits(Lower lower, Upper upper, Hex hex) {
  for (const UnitCase& c : kUnits) {
    if (sizeof(Unit) == 1 && c.unit > 0xFF) continue;
    const auto unit = static_cast<Unit>(c.unit);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(lower(unit))), c.lower);
    EXPECT_EQ(static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(upper(unit))), c.upper);
    EXPECT_EQ(hex(unit), c.hex);
  }
}

TEST(Ascii, UnitsFoldOnlyAsciiLettersWhateverTheLocale) {
  const FoldingLocale locale;
  SCOPED_TRACE(locale.name());
  if (locale.folds()) {
    // The table means something only where the C library folds beyond A-Z.
    EXPECT_TRUE(std::tolower(0xC4) != 0xC4 ||
                std::towlower(0xC4) != static_cast<std::wint_t>(0xC4));
  }
  expectUnits<char>([](char c) { return toLowerAscii(c); }, [](char c) { return toUpperAscii(c); },
                    [](char c) { return hexDigitValue(c); });
  expectUnits<WCHAR>([](WCHAR c) { return toLowerAscii(c); },
                     [](WCHAR c) { return toUpperAscii(c); },
                     [](WCHAR c) { return hexDigitValue(c); });
#ifndef _WIN32
  // The platform layer's own copy, below the system's support library.
  expectUnits<char>([](char c) { return host::toLowerAscii(c); },
                    [](char c) { return host::toUpperAscii(c); },
                    [](char c) { return host::hexDigitValue(c); });
  expectUnits<WCHAR>([](WCHAR c) { return host::toLowerAscii(c); },
                     [](WCHAR c) { return host::toUpperAscii(c); },
                     [](WCHAR c) { return host::hexDigitValue(c); });
#endif
}

struct TextCase {
  std::string a;
  std::string b;
  int order;  // sign of compareIgnoreCase(a, b); 0 means equal
};

TEST(Ascii, TextsCompareByLowerCasedUnsignedUnits) {
  const FoldingLocale locale;
  SCOPED_TRACE(locale.name());
  const TextCase cases[] = {
      {"Root\\CIMV2", "root\\cimv2", 0},
      {"", "", 0},
      {"ab", "a", 1},                // a prefix first
      {"Z", "_", 1},                 // 'z' (0x7A) after '_' (0x5F): lower-cased, not upper
      {"@", "`", -1},                // neighbours of A and a stay apart
      {"[", "{", -1},                // neighbours of Z and z stay apart
      {"\xC4", "\xE4", -1},          // Windows-1252 capital and small A with diaeresis
      {"a", "\xC4", -1},             // bytes compare unsigned
      {"\xC3\x84", "\xC3\xA4", -1},  // UTF-8 of the same letters
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    EXPECT_EQ(sign(compareIgnoreCase(c.a, c.b)), c.order);
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.order == 0);
    EXPECT_EQ(IgnoreCaseLess()(c.a, c.b), c.order < 0);
    const WideString a = widen(c.a);
    const WideString b = widen(c.b);
    EXPECT_EQ(sign(compareIgnoreCase(a, b)), c.order);
    EXPECT_EQ(equalsIgnoreCase(a, b), c.order == 0);
#ifndef _WIN32
    EXPECT_EQ(host::equalsIgnoreCaseAscii(c.a, c.b), c.order == 0);
#endif
  }
  EXPECT_FALSE(equalsIgnoreCase(WideView(WIDE("\u0130")), WideView(WIDE("i"))));
  EXPECT_FALSE(equalsIgnoreCase(WideView(WIDE("\u212A")), WideView(WIDE("k"))));
  EXPECT_EQ(lowerCaseAscii(std::string("MiXeD \xC4 Z@[")), "mixed \xC4 z@[");
  EXPECT_EQ(lowerCaseAscii(WideView(WIDE("CIM_\u0130\u00C4Z"))),
            WideString(WIDE("cim_\u0130\u00C4z")));
}

}  // namespace
}  // namespace tessel
