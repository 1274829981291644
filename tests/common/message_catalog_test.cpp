// The message catalogue against real registry keys and the stand-in
// national-language modules that the build places in
// TESSEL_TEST_INSTALL_DIR\ci (English and German).
#include "common/message_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/errors.h"
#include "common/path_parts.h"
#include "common/text_conversion.h"
#include "tests/support/machine_prefix.h"

namespace tessel {
namespace {

constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";

// The Windows form of a path of the build machine: its file system is
// drive Z: under Wine and on the host layer alike.
std::string windowsFormOf(const std::string& buildPath) {
  std::string text = "Z:";
  for (const char c : buildPath) text += c == '/' ? '\\' : c;
  return text;
}

// A file-system path for the Windows-style wide path `path` (on drive Z:).
std::filesystem::path fileSystemPath(const WideString& path) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
#else
  std::string text = wideToUtf8(path.substr(2));
  for (char& c : text) c = c == '\\' ? '/' : c;
  return std::filesystem::path(text);
#endif
}

WideString testInstallDirectory() {
  return ansiToWide(windowsFormOf(TESSEL_TEST_INSTALL_DIR)) + WIDE("\\");
}

// The suite's registry key for one test, removed with what it holds when
// the test ends (the Windows build writes into Wine's machine).
class SuiteKey {
 public:
  SuiteKey() { DeleteAll(); }
  ~SuiteKey() { DeleteAll(); }
  SuiteKey(const SuiteKey&) = delete;
  SuiteKey& operator=(const SuiteKey&) = delete;

  // Sets value `name` of the suite key (or of its subkey `subkey`) to the
  // ANSI text `value`.
  void set(const char* name, const std::string& value, const std::string& subkey = {}) {
    setBytes(name, REG_SZ, value + '\0', subkey);
  }

  // Sets value `name` to the bytes `data`, of type `type`.
  void setBytes(const char* name, DWORD type, const std::string& data,
                const std::string& subkey = {}) {
    const std::string keyName = subkey.empty() ? kSuiteKey : std::string(kSuiteKey) + "\\" + subkey;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

 private:
  static void DeleteAll() {
    for (const char* subkey : {"5.1", "6.0"})
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSuiteKey) + "\\" + subkey).c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSuiteKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmar");
  }

  test::MachinePrefix prefix_;
};

std::string loadError(const WideString& path, UINT id) {
  try {
    MessageCatalog::loadMessage(path, id);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "no error";
}

TEST(PathParts, SplitsReplacesTheFileNameAndJoins) {
  struct Case {
    const WCHAR* path;
    const WCHAR* drive;
    const WCHAR* directory;
    const WCHAR* fileName;
    const WCHAR* joined;
  };
  const Case cases[] = {
      {WIDE("C:\\Prog\\Tessel\\\\ci\\tesselnlven.dll"), WIDE("C:"), WIDE("\\Prog\\Tessel\\\\ci\\"),
       WIDE("tesselnlven.dll"), WIDE("C:\\Prog\\Tessel\\\\ci\\tesselnlven.dll")},
      {WIDE("\\ci\\"), WIDE(""), WIDE("\\ci\\"), WIDE(""), WIDE("\\ci\\")},
      {WIDE("d/e.f.g"), WIDE(""), WIDE("d/"), WIDE("e.f.g"), WIDE("d/e.f.g")},
      {WIDE("name"), WIDE(""), WIDE(""), WIDE("name"), WIDE("name")},
  };
  for (const Case& c : cases) {
    const PathParts parts{WideString(c.path)};
    EXPECT_EQ(parts.drive(), c.drive);
    EXPECT_EQ(parts.directory(), c.directory);
    EXPECT_EQ(parts.fileName(), c.fileName);
    EXPECT_EQ(parts.makePath(), c.joined);
  }

  PathParts parts(WIDE("C:\\Prog\\Tessel\\\\ci\\"));
  parts.setFileName(WIDE("lumenevent.dll"));
  EXPECT_EQ(parts.makePath(), WIDE("C:\\Prog\\Tessel\\\\ci\\lumenevent.dll"));

  // A part longer than the runtime's component buffers (255 characters)
  // leaves every part empty, so such a module path names no module.
  PathParts longPath(WIDE("C:\\") + WideString(300, u'd') + WIDE("\\tesselnlven.dll"));
  EXPECT_EQ(longPath.directory(), WIDE(""));
  EXPECT_EQ(longPath.makePath(), WIDE(""));
  EXPECT_EQ(loadError(WIDE("C:\\") + WideString(300, u'd') + WIDE("\\tesselnlven.dll"), 10401),
            message::kLoadLibraryFailed);
}

TEST(MessageCatalog, FileNamesByLanguage) {
  struct Case {
    LANGID language;
    const WCHAR* fileName;
  };
  const Case cases[] = {
      {0x0409, WIDE("tesselnlven.dll")},
      {0x0809, WIDE("tesselnlven.dll")},
      {0x0407, WIDE("tesselnlvde.dll")},
      {0x0C0A, WIDE("tesselnlves.dll")},
      {0x040C, WIDE("tesselnlvfr.dll")},
      {0x0410, WIDE("tesselnlvit.dll")},
      {0x0411, WIDE("tesselnlvja.dll")},
      {0x0412, WIDE("tesselnlvko.dll")},
      {0x0804, WIDE("tesselnlvzh0.dll")},  // simplified Chinese
      {0x0404, WIDE("tesselnlvzh1.dll")},  // traditional Chinese (Taiwan)
      {0x0C04, WIDE("")},                  // Hong Kong: no module
      {0x1004, WIDE("")},                  // Singapore: no module
      {0x0413, WIDE("")},                  // Dutch: no module, no fallback
      {0x0000, WIDE("")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageCatalog::messageFileName(c.language), c.fileName) << std::hex << c.language;
}

TEST(MessageCatalog, InstallDirectoryFromTheBaseOrTheVersionedKey) {
  const WideString userFile = MessageCatalog::messageFileName(GetUserDefaultLangID());
  {
    SuiteKey key;
    WideString out = WIDE("kept");
    EXPECT_EQ(MessageCatalog::installDirectory(out), -1);
    EXPECT_EQ(out, WIDE("kept"));
    MessageCatalog::catalogueDirectory(out);
    EXPECT_EQ(out, WIDE("kept\\ci\\"));
    WideString path;
    MessageCatalog::cataloguePath(path);
    EXPECT_EQ(path, WIDE("\\ci\\") + userFile);

    key.set("Version", "5.1");  // a version without its subkey
    EXPECT_EQ(MessageCatalog::installDirectory(out), -1);
  }
  for (const char* directory : {"C:\\Prog\\Tessel", "C:\\Prog\\Tessel\\"}) {
    SuiteKey key;
    key.set("TESSELPATH", directory);
    WideString out;
    EXPECT_EQ(MessageCatalog::installDirectory(out), 0);
    EXPECT_EQ(out, WIDE("C:\\Prog\\Tessel\\"));
    out.clear();
    MessageCatalog::cataloguePath(out);
    EXPECT_EQ(out, WIDE("C:\\Prog\\Tessel\\\\ci\\") + userFile);
  }
  {
    SuiteKey key;
    key.set("TESSELPATH", "C:\\Base");
    key.set("Version", "5.1");
    key.set("TESSELPATH", "D:\\Versioned", "5.1");
    WideString out;
    EXPECT_EQ(MessageCatalog::installDirectory(out), 0);
    EXPECT_EQ(out, WIDE("D:\\Versioned\\"));
    key.set("Version", "6.0");  // the versioned key exists but lacks the value
    key.set("Other", "x", "6.0");
    out = WIDE("kept");
    EXPECT_EQ(MessageCatalog::installDirectory(out), -1);
    EXPECT_EQ(out, WIDE("kept"));
  }
  {
    SuiteKey key;
    key.set("TESSELPATH", "C:\\" + std::string(300, 'x'));  // longer than 256 bytes
    WideString out = WIDE("kept");
    EXPECT_EQ(MessageCatalog::installDirectory(out), -1);
    EXPECT_EQ(out, WIDE("kept"));
    // Exactly 256 bytes and no NUL (the type is not checked): taken whole,
    // never read past the buffer.
    key.setBytes("TESSELPATH", REG_BINARY, "C:" + std::string(254, 'x'));
    EXPECT_EQ(MessageCatalog::installDirectory(out), 0);
    EXPECT_EQ(out, WIDE("C:") + WideString(254, u'x') + WIDE("\\"));
  }
}

TEST(MessageCatalog, LoadsMessagesOfEachLanguageModule) {
  const WideString ci = testInstallDirectory() + WIDE("\\ci\\");
  EXPECT_EQ(MessageCatalog::loadMessage(ci + WIDE("tesselnlven.dll"), 10401),
            WIDE("Tessel Services alert"));
  EXPECT_EQ(MessageCatalog::loadMessage(ci + WIDE("tesselnlven.dll"), 10722),
            WIDE("The warranty of this computer has expired."));
  // German, through the ANSI code page and back.
  EXPECT_EQ(MessageCatalog::loadMessage(ci + WIDE("tesselnlvde.dll"), 10401),
            WIDE("Tessel Services: St\u00F6rungsmeldung"));
  EXPECT_EQ(MessageCatalog::loadMessage(ci + WIDE("tesselnlvde.dll"), 10601),
            WIDE("Dieser Computer hat seine Netzwerkverbindung verloren."));
}

TEST(MessageCatalog, FailuresAreReportedAndLeaveNoModuleLoaded) {
  const WideString ci = testInstallDirectory() + WIDE("\\ci\\");
  const WideString english = ci + WIDE("tesselnlven.dll");
  EXPECT_EQ(loadError(english, 10999), message::kLoadStringFailed);
  EXPECT_EQ(GetModuleHandleA(wideToAnsi(english).c_str()), nullptr);
  // Again, not from a cache.
  EXPECT_EQ(loadError(english, 10999), message::kLoadStringFailed);
  EXPECT_EQ(loadError(ci + WIDE("tesselnlvfr.dll"), 10401), message::kLoadLibraryFailed);
  // A Dutch user's catalogue path names no module.
  EXPECT_EQ(loadError(ci + MessageCatalog::messageFileName(0x0413), 10401),
            message::kLoadLibraryFailed);
  EXPECT_EQ(loadError(WIDE("\\ci\\"), 10401), message::kLoadLibraryFailed);
}

TEST(PathParts, OnlyADriveWithARootOrAServerIsAbsolute) {
  const std::pair<const WCHAR*, bool> cases[] = {
      {WIDE("C:\\Prog\\ci\\x.dll"), true},
      {WIDE("c:/x.dll"), true},
      {WIDE("\\\\server\\share\\x.dll"), true},
      {WIDE("\\ci\\x.dll"), false},
      {WIDE("\\\\\\x.dll"), false},
      {WIDE("C:x.dll"), false},
      {WIDE("ci\\x.dll"), false},
      {WIDE(""), false},
  };
  for (const auto& [path, absolute] : cases) {
    EXPECT_EQ(isAbsolutePath(path), absolute) << wideToUtf8(path);
  }
}

TEST(MessageCatalog, ModuleAtTheRootOfTheCurrentDriveIsRefused) {
  // Without an install directory the catalogue path starts "\ci\": the
  // root of the current drive, where anyone may put a module.  It is
  // refused even where that module exists.
  const test::MachinePrefix prefix;
  const std::filesystem::path previous = std::filesystem::current_path();
#ifdef _WIN32
  const std::filesystem::path root = "C:\\";
#else
  // The host's current drive is Z:, its root "/", where a test cannot
  // write: there the module lies on C: (of the machine state) alone, and
  // only the full path is checked to reach it.
  const std::filesystem::path root = prefix.path() / "drive_c";
#endif
  std::filesystem::create_directories(root / "ci");
  std::filesystem::path source =
      fileSystemPath(testInstallDirectory() + WIDE("ci\\tesselnlven.dll"));
#ifndef _WIN32
  source.replace_extension(".so");
#endif
  std::filesystem::copy_file(source, root / "ci" / source.filename(),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::current_path(root);
  EXPECT_EQ(loadError(WIDE("\\ci\\tesselnlven.dll"), 10401), message::kLoadLibraryFailed);
  EXPECT_EQ(loadError(WIDE("C:\\ci\\tesselnlven.dll"), 10401), "no error")
      << "the same module by its full path loads";
  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(root / "ci", ignored);
}

TEST(MessageCatalog, LongMessagesComeBackCutTo1023Characters) {
  char program[MAX_PATH];
  const std::string path(program, GetModuleFileNameA(nullptr, program, MAX_PATH));
  const WideString fixture =
      ansiToWide(path.substr(0, path.find_last_of('\\')) + "\\tessel_fixture.dll");
  const WideString text = MessageCatalog::loadMessage(fixture, 300);
  ASSERT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.substr(1010), WIDE("0123456789012"));
}

// An install directory whose name holds a character beyond ASCII, stored
// in the registry in the ANSI code page as the ANSI registry functions
// store it.
TEST(MessageCatalog, InstallDirectoryBeyondAsciiIsFound) {
  const WideString directory = ansiToWide(windowsFormOf(TESSEL_TEST_INSTALL_DIR)) +
                               WIDE("-\u00DCber-") +
                               utf8ToWide(std::to_string(GetCurrentProcessId()));
  const std::filesystem::path onDisk = fileSystemPath(directory);
  std::error_code error;
  std::filesystem::remove_all(onDisk, error);
  std::filesystem::create_directories(onDisk, error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::copy(fileSystemPath(testInstallDirectory() + WIDE("ci")), onDisk / "ci",
                        std::filesystem::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  {
    SuiteKey key;
    key.set("TESSELPATH", wideToAnsi(directory));
    WideString out;
    ASSERT_EQ(MessageCatalog::installDirectory(out), 0);
    EXPECT_EQ(out, directory + WIDE("\\"));
    WideString ci;
    MessageCatalog::catalogueDirectory(ci);
    EXPECT_EQ(MessageCatalog::loadMessage(ci + WIDE("tesselnlven.dll"), 10401),
              WIDE("Tessel Services alert"));
  }
  std::filesystem::remove_all(onDisk, error);
}

}  // namespace
}  // namespace tessel
