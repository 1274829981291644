// The registry hive file of the host layer: its reader refuses a damaged
// text with the line and the cause, the registry functions refuse to use a
// damaged hive and never write over it, one update holds many calls' changes
// until it commits, and writers clear the temporary files of dead ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/host/machine_state.h"
#include "platform/host/registry.h"
#include "platform/host/src/registry_hive.h"
#include "tests/support/machine_prefix.h"

namespace tessel {
namespace {

namespace registry = host::registry;

// Binary mode keeps the bytes exactly as stored, so the tests can compare the hive file's text
// before and after a refused or uncommitted write.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream truncates the file and is flushed and closed at the end of the statement,
// so the next registry call reads the whole new text.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A value set through the registry functions; the status.
LSTATUS setText(const char* keyName, const char* name, const std::string& text) {
  HKEY key = nullptr;
  // The key is created with full access, so a missing key on the path does not fail the write.
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

// The text of a value, or the status that reading it answered.
std::string getText(const char* keyName, const char* name) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key);
  // A failure is folded into the string "status N", so one EXPECT_EQ can expect either a value's
  // text or an error code.
  if (status != ERROR_SUCCESS) return "status " + std::to_string(status);
  // The buffer starts zeroed, so data shorter than 256 bytes is always NUL-terminated for the
  // std::string built below.
  char data[256] = {};
  DWORD size = sizeof data;
  status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(data) : "status " + std::to_string(status);
}

// Covers a default value (@), escaped quotes and backslashes, a dword, hex bytes continued onto
// the next line by a trailing backslash, a hex(7) value, a comment, and a second root with type
// hex(b). It has 13 lines, with "Big" on the last.
constexpr char kGood[] =
    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessel]\n@=\"default\"\n\"Name\"=\"a \\\"b\\\" "
    "c:\\\\d\"\n\"Count\"=dword:7\n\"Blob\"=hex:01,02,\\\n  03\n\"Multi\"=hex(7):61,00,00\n\n"
    "; comment\n[HKEY_CURRENT_USER\\Environment]\n\"Big\"=hex(b):01,00,00,00,00,00,00,00\n";

TEST(HostRegistryHive, ReadsWhatItWritesAndRefusesEveryDamageWithItsLine) {
  // The names below differ in case from the text ("software", "TESSEL"), so child lookup ignores
  // case.
  const registry::Hive hive = registry::readHive(kGood);
  const registry::Key* tessel =
      hive.child("HKEY_LOCAL_MACHINE")->child("software")->child("TESSEL");
  ASSERT_NE(tessel, nullptr);
  // The five values are @, Name, Count, Blob and Multi, so the default value counts as one.
  ASSERT_EQ(tessel->values.size(), 5u);
  EXPECT_EQ(std::string(tessel->value("Name")->data.begin(), tessel->value("Name")->data.end()),
            std::string("a \"b\" c:\\d") + '\0');
  // dword:7 is stored as four bytes, low byte first.
  EXPECT_EQ(tessel->value("Count")->data, (std::vector<BYTE>{7, 0, 0, 0}));
  EXPECT_EQ(tessel->value("Blob")->data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(tessel->value("Multi")->type, static_cast<DWORD>(REG_MULTI_SZ));
  // Types past 9 are hex digits both ways.
  const registry::Value* big = hive.child("HKEY_CURRENT_USER")->child("Environment")->value("Big");
  EXPECT_EQ(big->type, 11u);
  const std::string written = registry::writeHive(hive);
  EXPECT_NE(written.find("\"Big\"=hex(b):01,00"), std::string::npos) << written;
  // Reading the written text and writing it again must give the same bytes, so the form is stable
  // across saves.
  EXPECT_EQ(registry::writeHive(registry::readHive(written)), written);

  struct Damage {
    std::string text;
    std::size_t line;
    const char* cause;
  };
  const std::string head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n";
  const Damage damages[] = {
      {"", 1, "does not start with the line REGEDIT4"},
      {"REGEDIT5\n", 1, "does not start with the line REGEDIT4"},
      {std::string(kGood).substr(0, std::string(kGood).size() - 5), 13, "cut short"},
      {head + "\"Name\"=\"open\n", 4, "a quoted text is not closed"},
      {head + "\"Name\"=\"a\\nb\"\n", 4, "unknown escape \\'n'"},
      {head + "\"Name\"=\"a\" tail\n", 4, "text after the closing quote"},
      {head + "\"Name\" \"a\"\n", 4, "expected '='"},
      {head + "\"Count\"=dword:123456789\n", 4, "one to eight hex digits"},
      {head + "\"Blob\"=hex:01,2\n", 4, "two hex digits"},
      {head + "\"Blob\"=hex:01,\n", 4, "two hex digits"},
      {head + "\"Blob\"=hex:01;02\n", 4, "expected a comma"},
      {head + "\"Blob\"=hex:01,\\\n", 4, "continued past the end"},
      {head + "\"Blob\"=hex:01,\\\n\n", 5, "ends in a blank line"},
      {head + "\"Odd\"=hex(zz):01\n", 4, "hex(type)"},
      {head + "\"Odd\"=str:x\n", 4, "neither"},
      {head + "\"A\"=\"1\"\n\"a\"=\"2\"\n", 5, "a value given twice"},
      {head + "[HKEY_LOCAL_MACHINE\\software]\n", 4, "a key given twice (first on line 3)"},
      {head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n", 4, "does not end with ']'"},
      {head + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n", 4, "key deletion"},
      {head + "[HKEY_LOCAL_MACHINE\\\\X]\n", 4, "an empty key name"},
      {head + "[HKEY_USERS\\X]\n", 4, "outside HKEY_LOCAL_MACHINE"},
      {"REGEDIT4\n\"Name\"=\"x\"\n", 2, "a value before the first key"},
      {head + "Name=x\n", 4, "neither a key, a value nor a comment"},
      {head + std::string("\"N\"=\"a\0b\"\n", 11), 4, "a NUL byte"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.text);
    // Only HiveDamage is caught, so any other exception escapes and fails the test, and no
    // exception at all reaches ADD_FAILURE.
    try {
      registry::readHive(damage.text);
      ADD_FAILURE() << "accepted";
    } catch (const registry::HiveDamage& error) {
      EXPECT_EQ(error.line(), damage.line);
      EXPECT_NE(std::string(error.what()).find(damage.cause), std::string::npos) << error.what();
    }
  }
}

TEST(HostRegistryHive, ADamagedHiveIsRefusedAndNeverWrittenOver) {
  test::MachinePrefix prefix;
  // The first successful write creates registry.reg under the prefix, which the test then reads
  // and damages.
  ASSERT_EQ(setText("SOFTWARE\\Tessel", "Name", "kept"), ERROR_SUCCESS);
  const std::filesystem::path file = prefix.path() / "registry.reg";
  EXPECT_EQ(host::registryHiveProblem(), "");
  // Cut short in the middle of the value's line.
  std::string text = fileText(file);
  // Keeping just two bytes of "kept" ends the file inside the quoted text, without a closing quote
  // or line feed.
  text.resize(text.find("kept") + 2);
  writeFile(file, text);

  // Reads, writes to the same key and to another key, and the start of an update all refuse the
  // damaged hive.
  EXPECT_EQ(getText("SOFTWARE\\Tessel", "Name"),
            "status " + std::to_string(ERROR_REGISTRY_CORRUPT));
  EXPECT_EQ(setText("SOFTWARE\\Tessel", "Name", "lost"), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(setText("SOFTWARE\\Other", "Name", "lost"), ERROR_REGISTRY_CORRUPT);
  EXPECT_THROW(host::RegistryUpdate(), std::runtime_error);
  const std::string problem = host::registryHiveProblem();
  EXPECT_NE(problem.find("is damaged at line "), std::string::npos) << problem;
  EXPECT_NE(problem.find("cut short"), std::string::npos) << problem;
  // None of the refused calls replaced the file, so its damaged bytes are still there for
  // inspection.
  EXPECT_EQ(fileText(file), text);

  // Restored, it is used again.
  writeFile(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessel]\n\"Name\"=\"restored\"\n");
  // The problem is not remembered: once the file is whole again, it clears and reads succeed.
  EXPECT_EQ(host::registryHiveProblem(), "");
  EXPECT_EQ(getText("SOFTWARE\\Tessel", "Name"), "restored");
}

TEST(HostRegistryHive, AnUpdateWritesItsChangesOnceOrNotAtAll) {
  test::MachinePrefix prefix;
  const std::filesystem::path file = prefix.path() / "registry.reg";
  ASSERT_EQ(setText("SOFTWARE\\Tessel", "Name", "before"), ERROR_SUCCESS);
  const std::string before = fileText(file);
  {
    // Destroying the update at the end of this block without commit() discards every change made
    // inside it.
    host::RegistryUpdate update;
    ASSERT_EQ(setText("SOFTWARE\\Tessel", "Name", "during"), ERROR_SUCCESS);
    ASSERT_EQ(setText("SOFTWARE\\Tessel\\Sub", "Other", "new"), ERROR_SUCCESS);
    EXPECT_EQ(getText("SOFTWARE\\Tessel", "Name"), "during");  // seen in the process
    EXPECT_EQ(fileText(file), before);                         // not yet in the file
  }
  EXPECT_EQ(fileText(file), before);
  EXPECT_EQ(getText("SOFTWARE\\Tessel", "Name"), "before");
  // The Sub key was never saved, so opening it fails as not found rather than as damaged.
  EXPECT_EQ(getText("SOFTWARE\\Tessel\\Sub", "Other"),
            "status " + std::to_string(ERROR_FILE_NOT_FOUND));

  host::RegistryUpdate update;
  ASSERT_EQ(setText("SOFTWARE\\Tessel", "Name", "after"), ERROR_SUCCESS);
  ASSERT_EQ(setText("SOFTWARE\\Tessel\\Sub", "Other", "new"), ERROR_SUCCESS);
  // One commit saves both calls' changes, including the newly created Sub key.
  update.commit();
  const registry::Hive saved = registry::readHive(fileText(file));
  const registry::Key* tessel =
      saved.child("HKEY_LOCAL_MACHINE")->child("SOFTWARE")->child("Tessel");
  EXPECT_EQ(tessel->value("Name")->data, (std::vector<BYTE>{'a', 'f', 't', 'e', 'r', 0}));
  EXPECT_NE(tessel->child("Sub"), nullptr);
}

TEST(HostRegistryHive, WritersClearLeftoversAndNamesKeepToOneLine) {
  test::MachinePrefix prefix;
  ASSERT_EQ(setText("SOFTWARE\\Tessel", "Name", "one"), ERROR_SUCCESS);
  // A writer that died between writing its temporary file and renaming it.
  const std::filesystem::path leftover = prefix.path() / "registry.reg.tmp.4194301";
  writeFile(leftover, "REGEDIT4\n");
  EXPECT_EQ(getText("SOFTWARE\\Tessel", "Name"), "one");
  // Reading the hive must not remove the leftover; only the write below does.
  EXPECT_TRUE(std::filesystem::exists(leftover)) << "readers leave it";
  ASSERT_EQ(setText("SOFTWARE\\Tessel", "Name", "two"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(leftover));

  // The text form has no line feed in a name: refused, the hive unchanged.
  const std::string before = fileText(prefix.path() / "registry.reg");
  // A line feed in either a value name or a key name is refused with ERROR_INVALID_PARAMETER. The
  // file stays byte-identical and the hive is not marked damaged.
  EXPECT_EQ(setText("SOFTWARE\\Tessel", "two\nlines", "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(setText("SOFTWARE\\Two\nLines", "Name", "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fileText(prefix.path() / "registry.reg"), before);
  EXPECT_EQ(host::registryHiveProblem(), "");
}

}  // namespace
}  // namespace tessel
