// Registry values of the local machine that a test writes and removes again:
// the install directory of the suite, the console endpoint's machine-wide
// environment value and the Overseer product key.  Under Wine the machine
// is shared by every test program, so the programs using these take one
// CTest resource lock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tessel::test {

inline constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";
inline constexpr char kEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr char kOverseerKey[] = "SOFTWARE\\Ardent\\Overseer\\CurrentVersion";

// Sets value `name` of HKLM\`key` to the ANSI text `value`.
inline void setMachineValue(const std::string& key, const char* name, const std::string& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS)
      << key;
  const std::string data = value + '\0';
  EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

// Removes value `name` of HKLM\`key`, if there.
inline void removeMachineValue(const std::string& key, const char* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(handle, name);
  RegCloseKey(handle);
}

// The values the outside components' installers write, removed when the
// object is made and again when it goes.  The Environment key itself is the
// machine's and stays; the Overseer and suite keys go with their values.
class MachineKeys {
 public:
  MachineKeys() { removeAll(); }
  ~MachineKeys() { removeAll(); }
  MachineKeys(const MachineKeys&) = delete;
  MachineKeys& operator=(const MachineKeys&) = delete;

  // TESSELPATH of the suite's key: the install directory, ANSI.
  void setInstallDirectory(const std::string& directory) {
    setMachineValue(kSuiteKey, "TESSELPATH", directory);
  }
  void setConsoleEndpoint() { setMachineValue(kEnvironmentKey, "EPX_DATDIR", "C:\\epx\\data"); }
  // "Agent" or "Server" of the Overseer key; an empty name makes the key
  // alone.
  void setOverseer(const char* value) {
    if (*value == '\0') {
      HKEY handle = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOverseerKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                &handle, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(handle);
      return;
    }
    setMachineValue(kOverseerKey, value, "1");
  }

  static void removeAll() {
    removeMachineValue(kEnvironmentKey, "EPX_DATDIR");
    removeMachineValue(kOverseerKey, "Agent");
    removeMachineValue(kOverseerKey, "Server");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kOverseerKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ardent\\Overseer");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ardent");
    removeMachineValue(kSuiteKey, "TESSELPATH");
    removeMachineValue(kSuiteKey, "Version");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSuiteKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmar");
  }
};

}  // namespace tessel::test
