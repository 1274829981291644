// Conformance of the registry: the same assertions hold on the host layer
// (the hive file) and on Windows (under Wine, its real registry).  Each test
// works below a key of its own, which it removes again.  The rows about two
// processes and about the hive file itself run on the host build only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/machine_state.h"
#endif

#include "platform/platform.h"
#include "tests/support/machine_prefix.h"

namespace {

constexpr DWORD kPoison = 0xdeadbeef;

// Each key name joins the process ID with a per-process counter, so two tests in one process, or
// two test processes running at once, do not share a key. For example, the third call in process
// 4711 yields "TesselConformance.4711.2".
std::string testKeyName() {
  // The static counter is never reset, so every fixture created in the same run gets the next
  // suffix.
  static int serial = 0;
  return "TesselConformance." + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(serial++);
}

// Deletes `name` under `root` and everything below it, deepest first, with
// the functions under test (the names are known to each test).
void removeTree(HKEY root, const std::string& name, const std::vector<std::string>& below) {
  // Callers list parents before their children, so walking the list backwards deletes children
  // first. RegDeleteKeyA refuses a key that still has subkeys, as DeleteKeyRefusesKeysWithSubkeys
  // asserts. Results are ignored, so an entry that is already gone does not stop the cleanup.
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    RegDeleteKeyA(root, (name + "\\" + *it).c_str());
  }
  // The test's own key goes last, once every listed descendant has been deleted.
  RegDeleteKeyA(root, name.c_str());
}

// Members initialise in declaration order, so prefix_ is constructed before name_ is computed.
class RegistryTest : public ::testing::Test {
 protected:
  tessel::test::MachinePrefix prefix_;
  // Each test works below this name and removes it again at its end.
  std::string name_ = testKeyName();
};

TEST_F(RegistryTest, CreateOpenAndDispositionsIgnoreLetterCase) {
  HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(kPoison));
  DWORD disposition = kPoison;
  // One call creates both Outer and Inner even though neither exists yet, so intermediate keys are
  // created along the way.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (name_ + "\\Outer\\Inner").c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));  // with the keys above it
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Same path in other letter case. Names match without regard to case, so this call opens the key
  // just created instead of making a second one.
  std::string upper = name_ + "\\OUTER\\inner";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, upper.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);

  // A trailing backslash names the same key, a doubled one is read as one,
  // and a leading one is refused.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (name_ + "\\outer\\").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // In C++ source "\\\\" is two backslash characters, so this path really contains doubled
  // separators.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, (name_ + "\\\\Outer\\\\Inner").c_str(), 0, KEY_READ, &key),
      ERROR_SUCCESS);
  RegCloseKey(key);
  // A leading separator is refused by both open and create, not just ignored.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("\\" + name_).c_str(), 0, KEY_READ, &key),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ("\\" + name_).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  // Opening with no subkey gives a new handle to the same key.
  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  // A null subkey names the key behind the handle itself.
  ASSERT_EQ(RegOpenKeyExA(key, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
  EXPECT_NE(same, key);
  RegCloseKey(same);
  RegCloseKey(key);

  // Reset to the sentinel so the next check shows that a failed open writes null into the handle
  // instead of leaving it untouched.
  key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(kPoison));
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (name_ + "\\Missing").c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  // RegCreateKeyA opens and creates with all access.
  HKEY simple = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (name_ + "\\Simple").c_str(), &simple), ERROR_SUCCESS);
  const char text[] = "x";
  // The count of 2 covers "x" and its NUL. A successful write shows the handle RegCreateKeyA
  // returned can write.
  EXPECT_EQ(RegSetValueExA(simple, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 2),
            ERROR_SUCCESS);
  RegCloseKey(simple);

  // Parent-first order, which removeTree walks backwards, so "Outer\\Inner" is deleted before
  // "Outer".
  removeTree(HKEY_CURRENT_USER, name_, {"Outer", "Outer\\Inner", "Simple"});
  // Confirms the cleanup removed the test's own key as well.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

// One value written and read back in every way RegQueryValueExA offers.
struct ValueCase {
  // Streamed after each failing assertion to tell the cases apart.
  const char* label;
  const char* name;  // null: the default value
  // The REG_* code written and expected back by every query that asks for the type.
  DWORD type;
  // The exact bytes passed with their count. String cases include their terminating NUL, so
  // "Description" is 11 characters plus NUL = 12 bytes.
  std::vector<BYTE> data;
};

// Copies exactly size bytes, so embedded and trailing NULs survive. For example,
// bytes("a\0bc\0\0", 6) gives a,0,b,c,0,0, which would be lost if the text were read as a C
// string.
std::vector<BYTE> bytes(const char* text, std::size_t size) {
  return std::vector<BYTE>(text, text + size);
}

TEST_F(RegistryTest, ValuesOfEveryTypeReadBackWithSizesAndMoreData) {
  // The dword case copies these four bytes in the machine's own byte order, matching what
  // RegSetValueExA receives.
  const DWORD seven = 7;
  // The ANSI literal is split after \xdf so the following 'e' is not taken as another hex digit.
  // The multi-string ends in two NULs, and the empty binary case checks a zero-length value.
  const ValueCase cases[] = {
      {"default via null", nullptr, REG_SZ, bytes("Description", 12)},
      {"named string", "AppID", REG_SZ, bytes("{1C063EF9-90AD-4377-9400-42D9592D7B77}", 39)},
      {"ANSI text", "Accents", REG_SZ,
       bytes("Gr\xfc\xdf"
             "e",
             6)},
      {"quote and backslash", "Path", REG_SZ, bytes("C:\\a \"b\"\\", 10)},
      {"line break", "Lines", REG_SZ, bytes("one\r\ntwo", 9)},
      {"dword", "TypesSupported", REG_DWORD,
       std::vector<BYTE>(reinterpret_cast<const BYTE*>(&seven),
                         reinterpret_cast<const BYTE*>(&seven) + 4)},
      {"expandable", "Expand", REG_EXPAND_SZ, bytes("%SystemRoot%\\x", 15)},
      {"multi string", "Multi", REG_MULTI_SZ, bytes("a\0bc\0\0", 6)},
      {"binary", "Blob", REG_BINARY, bytes("\x00\x01\xff\x7f\x80", 5)},
      {"empty binary", "Nothing", REG_BINARY, {}},
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, name_.c_str(), &key), ERROR_SUCCESS);
  // Every value is written before any is read, so each read also shows that later writes left
  // earlier values intact.
  for (const ValueCase& c : cases) {
    ASSERT_EQ(
        RegSetValueExA(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
        ERROR_SUCCESS)
        << c.label;
  }
  for (const ValueCase& c : cases) {
    const auto size = static_cast<DWORD>(c.data.size());
    DWORD type = kPoison;
    DWORD needed = kPoison;
    // A null data pointer with a size pointer asks only for the type and the stored byte count.
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &needed), ERROR_SUCCESS)
        << c.label;
    EXPECT_EQ(type, c.type) << c.label;
    EXPECT_EQ(needed, size) << c.label;

    // The buffer is 4 bytes larger than the value and pre-filled, so room must come back as the
    // stored size, not the buffer size.
    std::vector<BYTE> buffer(size + 4, 0xAA);
    DWORD room = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, buffer.data(), &room), ERROR_SUCCESS)
        << c.label;
    EXPECT_EQ(room, size) << c.label;
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), c.data) << c.label;

    // Skipped for the empty binary value, where size - 1 would wrap to the largest DWORD.
    if (size > 0) {
      // One byte short of the value. For "Description", room 11 gives ERROR_MORE_DATA with room
      // set back to 12 and the type still reported.
      room = size - 1;
      type = kPoison;
      EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, buffer.data(), &room),
                ERROR_MORE_DATA)
          << c.label;
      EXPECT_EQ(room, size) << c.label;
      EXPECT_EQ(type, c.type) << c.label;
    }
  }
  // Value names ignore letter case, and "" is the default value too.
  DWORD size = 0;
  // Lower-case spelling of "TypesSupported"; 4 is the dword's size.
  EXPECT_EQ(RegQueryValueExA(key, "typessupported", nullptr, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  // The empty name reaches the 12-byte default value that was written through a null name.
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);

  RegCloseKey(key);
  // No subkeys were made, so only the test's own key is deleted.
  removeTree(HKEY_CURRENT_USER, name_, {});
}

TEST_F(RegistryTest, StringCountWithoutItsNulStoresTheNulThatFollows) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, name_.c_str(), &key), ERROR_SUCCESS);
  const std::string text = "C:\\Program Files\\evtrelay.exe";
  // The count leaves out the NUL that c_str() places right after the text.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size())),
            ERROR_SUCCESS);
  // The buffer is zeroed, so EXPECT_STREQ would pass even without a stored NUL. The size check is
  // what shows the NUL was kept.
  char buffer[64] = {};
  DWORD size = sizeof buffer;
  ASSERT_EQ(
      RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_SUCCESS);
  // One more than the count: the NUL following the counted bytes was stored with them.
  EXPECT_EQ(size, text.size() + 1);
  EXPECT_STREQ(buffer, text.c_str());
  RegCloseKey(key);
  removeTree(HKEY_CURRENT_USER, name_, {});
}

// A string value stored without its NUL (the byte after the count is not
// one, so none is stored) gets a NUL after its data when the buffer has
// room for it; the size returned never counts it.
TEST_F(RegistryTest, StringStoredWithoutItsNulGetsOneWhereThereIsRoom) {
  struct Case {
    const char* label;
    DWORD type;
    std::vector<BYTE> written;  // the count given covers all but the last byte
    DWORD extraRoom;            // buffer bytes beyond the data
    // True when the byte right after the data must read 0 instead of the 0xAA fill.
    bool nulAppended;
  };
  // Every written vector ends in 'X', so the byte after the count is not a NUL. "ab\0X" already
  // ends its counted bytes in a NUL, "exactly its size" leaves no room for one, and binary values
  // get none.
  const Case cases[] = {
      {"string, room for one more", REG_SZ, bytes("abcX", 4), 1, true},
      {"string, plenty of room", REG_SZ, bytes("abcX", 4), 8, true},
      {"string, exactly its size", REG_SZ, bytes("abcX", 4), 0, false},
      {"expandable string", REG_EXPAND_SZ, bytes("%x%X", 4), 1, true},
      {"multi string", REG_MULTI_SZ, bytes("a\0bX", 4), 1, true},
      {"string with its NUL", REG_SZ, bytes("ab\0X", 4), 1, false},
      {"binary", REG_BINARY, bytes("abcX", 4), 1, false},
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, name_.c_str(), &key), ERROR_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One less than the written bytes, so "abcX" is stored as a count of 3 with 'X' outside it.
    const auto size = static_cast<DWORD>(c.written.size() - 1);
    // The same value name is used each time, so each case overwrites the previous one.
    ASSERT_EQ(RegSetValueExA(key, "Value", 0, c.type, c.written.data(), size), ERROR_SUCCESS);
    // One byte beyond the room the call is told about, so buffer[size] can be checked even when
    // extraRoom is 0 and must stay unwritten then.
    std::vector<BYTE> buffer(size + c.extraRoom + 1, 0xAA);
    DWORD room = size + c.extraRoom;
    ASSERT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, buffer.data(), &room),
              ERROR_SUCCESS);
    // The returned size excludes any NUL the call appended.
    EXPECT_EQ(room, size);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size),
              std::vector<BYTE>(c.written.begin(), c.written.end() - 1));
    EXPECT_EQ(buffer[size], c.nulAppended ? 0 : 0xAA);
    // Only when extraRoom is at least 1 is there a byte at size + 1 inside the vector.
    if (size + 1 < buffer.size()) {
      EXPECT_EQ(buffer[size + 1], 0xAA);  // one NUL, no more
    }
  }
  RegCloseKey(key);
  removeTree(HKEY_CURRENT_USER, name_, {});
}

// With no subkey, RegCreateKeyA and RegCreateKeyExA give an open key a new
// handle of its own: closing it leaves the caller's handle usable.
TEST_F(RegistryTest, CreateWithoutSubkeyGivesAnOpenKeyANewHandle) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, name_.c_str(), &key), ERROR_SUCCESS);
  struct Way {
    const char* label;
    // Captureless lambdas convert to this plain function pointer type.
    LSTATUS (*reopen)(HKEY key, HKEY* same);
  };
  const Way ways[] = {
      {"RegCreateKeyA, empty", [](HKEY key, HKEY* same) { return RegCreateKeyA(key, "", same); }},
      {"RegCreateKeyA, null",
       [](HKEY key, HKEY* same) { return RegCreateKeyA(key, nullptr, same); }},
      {"RegCreateKeyExA, empty",
       [](HKEY key, HKEY* same) {
         return RegCreateKeyExA(key, "", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, same, nullptr);
       }},
  };
  // For each way, the test writes through the new handle, closes it, then reads through the
  // original. Deleting the value afterwards lets the next way start without it.
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    HKEY same = nullptr;
    ASSERT_EQ(way.reopen(key, &same), ERROR_SUCCESS);
    EXPECT_NE(same, key);
    // Two bytes: '1' and its NUL.
    const BYTE one[] = {'1', 0};
    EXPECT_EQ(RegSetValueExA(same, "Through", 0, REG_SZ, one, 2), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
    DWORD size = 0;
    // The value written through the closed handle is visible through the caller's handle, so both
    // named the same key and the original handle still works.
    EXPECT_EQ(RegQueryValueExA(key, "Through", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(RegDeleteValueA(key, "Through"), ERROR_SUCCESS);
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  removeTree(HKEY_CURRENT_USER, name_, {});
}

TEST_F(RegistryTest, MissingValuesKeysAndHandlesReportTheirStatus) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, name_.c_str(), &key), ERROR_SUCCESS);

  DWORD type = kPoison;
  // Matches the buffer below.
  DWORD size = 16;
  BYTE buffer[16];
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  // The default value was never set, so it is missing too.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused with ERROR_INVALID_PARAMETER even though the
  // value is also absent.
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValueA(key, "Absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (name_ + "\\Absent").c_str()), ERROR_FILE_NOT_FOUND);

  const BYTE one[] = {'1', 0};
  ASSERT_EQ(RegSetValueExA(key, "Present", 0, REG_SZ, one, 2), ERROR_SUCCESS);
  // Deleting ignores letter case, like lookups.
  EXPECT_EQ(RegDeleteValueA(key, "PRESENT"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Present", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);

  // A read-only handle cannot change values.
  HKEY readOnly = nullptr;
  // KEY_READ only, so a write must be refused.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(readOnly, "x", 0, REG_SZ, one, 2), ERROR_ACCESS_DENIED);
  RegCloseKey(readOnly);

  // A handle whose key was deleted under it.
  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyA(key, "Child", &child), ERROR_SUCCESS);
  // The key is deleted while the child handle is still open. Writes through that handle then fail,
  // but closing it still succeeds.
  ASSERT_EQ(RegDeleteKeyA(key, "Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(child, "x", 0, REG_SZ, one, 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);

  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A second close of the same handle is reported as invalid.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  // Closing a predefined root handle reports success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Child was already deleted, so only the test's own key remains.
  removeTree(HKEY_CURRENT_USER, name_, {});
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubkeys) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (name_ + "\\Parent\\Child").c_str(), &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string parent = name_ + "\\Parent";
  // Parent still has Child, so the delete is refused and Child stays openable.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, parent.c_str()), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (parent + "\\Child").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Child first, then the parent with its values.
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, parent.c_str(), &key), ERROR_SUCCESS);
  const BYTE value[] = {'v', 0};
  RegSetValueExA(key, "Value", 0, REG_SZ, value, 2);
  RegCloseKey(key);
  // Upper-case spelling deletes the same child.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, (parent + "\\CHILD").c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, parent.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Deleting again reports the key missing.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, parent.c_str()), ERROR_FILE_NOT_FOUND);
  removeTree(HKEY_CURRENT_USER, name_, {});
}

TEST_F(RegistryTest, ClassesRootIsTheMachineClassesKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (name_ + "\\LocalServer32").c_str(), &key),
            ERROR_SUCCESS);
  const char path[] = "C:\\evtrelay.exe";
  // The count excludes the NUL, since sizeof path counts it.
  ASSERT_EQ(
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path - 1),
      ERROR_SUCCESS);
  RegCloseKey(key);

  // Written through HKEY_CLASSES_ROOT, read back below HKEY_LOCAL_MACHINE\Software\Classes: both
  // roots reach the same keys.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Software\\Classes\\" + name_ + "\\LocalServer32").c_str(),
                    0, KEY_READ, &key),
      ERROR_SUCCESS);
  char buffer[32] = {};
  DWORD size = sizeof buffer;
  EXPECT_EQ(
      RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buffer, path);
  RegCloseKey(key);
  // Removed through the classes root, then confirmed gone through the machine path.
  removeTree(HKEY_CLASSES_ROOT, name_, {"LocalServer32"});
  EXPECT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Software\\Classes\\" + name_).c_str(), 0, KEY_READ, &key),
      ERROR_FILE_NOT_FOUND);
}

#ifndef _WIN32

// Reads the whole hive file as bytes. If the file cannot be opened, nothing is copied and the
// result is empty, so the prefix check below fails.
std::string hiveText() {
  std::ifstream in(tessel::host::machineStateDirectory() / "registry.reg", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RegistryTest, HostHiveIsARegExportThatAnotherProcessReadsBack) {
  HKEY key = nullptr;
  // The key is created under the classes root; the file stores it below
  // HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{1C063EF9-90AD-4377-9400-42D9592D7B77}", &key),
            ERROR_SUCCESS);
  const char text[] = "Tessel \"quoted\" C:\\path";
  // sizeof text includes the NUL.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  const DWORD seven = 7;
  RegSetValueExA(key, "Types", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
  RegCloseKey(key);

  const std::string hive = hiveText();
  // rfind from position 0 acts as a starts-with test.
  EXPECT_EQ(hive.rfind("REGEDIT4\n", 0), 0u);
  // Quotes and backslashes in string data are written with a backslash before them, and the dword
  // is written as eight hex digits.
  EXPECT_NE(hive.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\"
                      "{1C063EF9-90AD-4377-9400-42D9592D7B77}]\n"
                      "@=\"Tessel \\\"quoted\\\" C:\\\\path\"\n"
                      "\"Types\"=dword:00000007\n"),
            std::string::npos)
      << hive;

  // A second process changes the hive; this one sees the change.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens its own handle. _exit skips atexit handlers and static destructors, so only
  // the exit status reports back.
  if (child == 0) {
    HKEY other = nullptr;
    const BYTE value[] = {'c', 'h', 'i', 'l', 'd', 0};
    const bool ok =
        RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{1C063EF9-90AD-4377-9400-42D9592D7B77}", &other) ==
            ERROR_SUCCESS &&
        RegSetValueExA(other, "Writer", 0, REG_SZ, value, sizeof value) == ERROR_SUCCESS;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The child must have exited normally with status 0, meaning both of its calls succeeded.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char buffer[16] = {};
  DWORD size = sizeof buffer;
  // All lower case, so this also checks case-insensitive lookup of the key the child wrote to.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "clsid\\{1c063ef9-90ad-4377-9400-42d9592d7b77}", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(
      RegQueryValueExA(key, "Writer", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "child");
  RegCloseKey(key);
}

// Four processes each write 25 dwords at the same time. Every name and value is distinct: p = 2, v
// = 7 gives "p2v7" holding 2007. All 100 must be present afterwards, so no process's write was
// lost to another's.
TEST_F(RegistryTest, HostHiveKeepsEveryChangeOfProcessesWritingAtOnce) {
  constexpr int kProcesses = 4;
  constexpr int kValues = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HKEY key = nullptr;
      // Creates or opens "Shared", so whichever child runs first creates the key.
      bool ok = RegCreateKeyA(HKEY_CURRENT_USER, "Shared", &key) == ERROR_SUCCESS;
      // Each child stops at its first failed write and reports it through its exit status.
      for (int v = 0; ok && v < kValues; ++v) {
        const DWORD data = static_cast<DWORD>(p * 1000 + v);
        const std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
        ok = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            4) == ERROR_SUCCESS;
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  // Waiting starts only after every child has been forked, so the children's writes overlap.
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int p = 0; p < kProcesses; ++p) {
    for (int v = 0; v < kValues; ++v) {
      DWORD data = 0;
      DWORD size = 4;
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
      ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&data), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(data, static_cast<DWORD>(p * 1000 + v));
    }
  }
  RegCloseKey(key);
}

// A hive written by hand (line ends, comments, names in another case, a
// value over two lines) reads; one line that is not a hive's makes every
// call fail with ERROR_REGISTRY_CORRUPT, and the file stays as it is.
TEST_F(RegistryTest, HostHiveReadsAHandWrittenHiveAndRefusesADamagedOne) {
  const std::filesystem::path file = tessel::host::machineStateDirectory() / "registry.reg";
  // Header of the 5.00 format, CRLF line ends, a blank line and a ";" comment. The hex(7) value
  // continues onto an indented second line after a trailing backslash; its bytes 61,00,62,00,00
  // are "a\0b\0\0".
  const std::string good =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Tessel]\r\n"
      "\"Version\"=\"2.1\"\r\n"
      "\"Long\"=hex(7):61,00,\\\r\n"
      "  62,00,00\r\n";
  // The temporary stream is flushed and closed at the end of this statement, before the next call
  // reads the file.
  std::ofstream(file, std::ios::binary) << good;
  HKEY key = nullptr;
  // Lower-case path against the mixed-case section header.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\velmar\\tessel", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // Eight bytes fit "2.1" with its NUL (4) and the 5-byte multi-string.
  char buffer[8] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  EXPECT_EQ(
      RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "2.1");
  // Reset because the previous call set size to 4.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(std::string(buffer, size), std::string("a\0b\0\0", 5));

  // A dword line with non-hex digits makes the whole file unreadable.
  const std::string damaged = good + "\"Broken\"=dword:xyz\r\n";
  std::ofstream(file, std::ios::binary) << damaged;
  size = sizeof buffer;
  // The key opened before the damage now fails too.
  EXPECT_EQ(
      RegQueryValueExA(key, "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_REGISTRY_CORRUPT);
  RegCloseKey(key);
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", &key), ERROR_REGISTRY_CORRUPT);
  // The file is still byte-for-byte the damaged text, so the failing calls did not rewrite it.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            damaged);
}

#endif

}  // namespace
