// Conformance of the runtime's wide path splitting and joining: _wsplitpath
// and _wmakepath, the same table on the host layer and on Windows (under
// Wine).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace {

using Text = std::basic_string<WCHAR>;

// The ASCII text of a path, for failure messages.
std::string wideToLabel(const WCHAR* text) {
  // Builds the failure label one WCHAR at a time: each unit below 0x80 is copied as a char and
  // every other unit becomes '?', so a wide path always yields a printable label.
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

TEST(ConformanceCrtPath, SplitPathIntoDriveDirectoryNameAndExtension) {
  struct Case {
    const WCHAR* path;
    const WCHAR* drive;
    const WCHAR* dir;
    const WCHAR* fname;
    const WCHAR* ext;
  };
  // The rows fix the splitting rules. The last slash of either kind ends the directory. The last
  // dot after it starts the extension, so "c.d.e" splits into "c.d" and ".e". A dot inside "dir.x"
  // starts no extension. ".profile" is all extension with an empty name.
  const Case cases[] = {
      {WIDE("C:\\Prog\\Tessel\\\\ci\\tesselnlven.dll"), WIDE("C:"), WIDE("\\Prog\\Tessel\\\\ci\\"),
       WIDE("tesselnlven"), WIDE(".dll")},
      {WIDE("Z:/work/x/lib.so"), WIDE("Z:"), WIDE("/work/x/"), WIDE("lib"), WIDE(".so")},
      {WIDE("a\\b/c.d.e"), WIDE(""), WIDE("a\\b/"), WIDE("c.d"), WIDE(".e")},
      {WIDE("dir.x\\name"), WIDE(""), WIDE("dir.x\\"), WIDE("name"), WIDE("")},
      {WIDE("\\ci\\"), WIDE(""), WIDE("\\ci\\"), WIDE(""), WIDE("")},
      {WIDE("C:name."), WIDE("C:"), WIDE(""), WIDE("name"), WIDE(".")},
      {WIDE(".profile"), WIDE(""), WIDE(""), WIDE(""), WIDE(".profile")},
      {WIDE(""), WIDE(""), WIDE(""), WIDE(""), WIDE("")},
  };
  for (const Case& c : cases) {
    // The drive buffer starts with non-NUL units, so the rows without a drive prove that the call
    // writes the empty string rather than leaving the buffer alone.
    WCHAR drive[_MAX_DRIVE] = {0xBEEF, 0xBEEF, 0xBEEF};
    WCHAR dir[_MAX_DIR];
    WCHAR fname[_MAX_FNAME];
    WCHAR ext[_MAX_EXT];
    _wsplitpath(c.path, drive, dir, fname, ext);
    const std::string label = wideToLabel(c.path);
    EXPECT_EQ(Text(drive), Text(c.drive)) << label;
    EXPECT_EQ(Text(dir), Text(c.dir)) << label;
    EXPECT_EQ(Text(fname), Text(c.fname)) << label;
    EXPECT_EQ(Text(ext), Text(c.ext)) << label;
  }
  // A part that does not fit its standard buffer (255 characters and the
  // NUL) empties them all.
  const Text fits = WIDE("C:\\") + Text(253, u'd') + WIDE("\\n.e");
  // In `fits`, the directory "\" + 253 'd' + "\" is 255 characters, the longest that fits. Each
  // path below makes exactly one part 256 characters: the directory, the name, or "." + 255 'e' as
  // the extension.
  const Text tooLong[] = {
      WIDE("C:\\") + Text(254, u'd') + WIDE("\\n.e"),
      WIDE("C:\\d\\") + Text(256, u'n') + WIDE(".e"),
      WIDE("C:\\d\\n.") + Text(255, u'e'),
  };
  WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  // The call sets errno only on failure, so it is cleared before each call for the zero and ERANGE
  // checks to mean anything.
  errno = 0;
  _wsplitpath(fits.c_str(), drive, dir, fname, ext);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(Text(dir).size(), 255u);
  for (const Text& path : tooLong) {
    errno = 0;
    _wsplitpath(path.c_str(), drive, dir, fname, ext);
    EXPECT_EQ(errno, ERANGE) << path.size();
    // Even the drive "C:", which would fit, comes back empty: one oversize part clears all four
    // outputs.
    EXPECT_EQ(Text(drive) + dir + fname + ext, Text()) << path.size();
  }

  // Null outputs are skipped.
  _wsplitpath(WIDE("C:\\d\\n.e"), nullptr, nullptr, fname, nullptr);
  EXPECT_EQ(Text(fname), Text(WIDE("n")));
}

// The rows show that a drive without ':' gets one and a directory without a trailing separator
// gets '\'. An extension without a dot gets '.'. Null and empty parts add nothing. So "C", "\dir",
// "name", "txt" gives "C:\dir\name.txt", while "dir/" keeps its own slash.
TEST(ConformanceCrtPath, MakePathJoinsAndAddsSeparatorsColonAndDot) {
  struct Case {
    const WCHAR* drive;
    const WCHAR* dir;
    const WCHAR* fname;
    const WCHAR* ext;
    const WCHAR* expected;
  };
  const Case cases[] = {
      {WIDE("C:"), WIDE("\\Prog\\Tessel\\\\ci\\"), WIDE("tesselnlven.dll"), nullptr,
       WIDE("C:\\Prog\\Tessel\\\\ci\\tesselnlven.dll")},
      {WIDE("C"), WIDE("\\dir"), WIDE("name"), WIDE("txt"), WIDE("C:\\dir\\name.txt")},
      {WIDE(""), WIDE("dir/"), WIDE("name"), WIDE(".txt"), WIDE("dir/name.txt")},
      {nullptr, nullptr, WIDE("name"), WIDE(""), WIDE("name")},
      {WIDE("Z:"), WIDE("\\ci\\"), WIDE(""), nullptr, WIDE("Z:\\ci\\")},
      {nullptr, nullptr, nullptr, nullptr, WIDE("")},
  };
  for (const Case& c : cases) {
    WCHAR path[_MAX_PATH];
    // Poisoning the first unit makes the all-null row prove that the call writes the terminating
    // NUL.
    path[0] = 0xBEEF;
    _wmakepath(path, c.drive, c.dir, c.fname, c.ext);
    EXPECT_EQ(Text(path), Text(c.expected)) << wideToLabel(c.expected);
  }
}

}  // namespace
