// Conformance of the Windows directory and of the library search that
// LoadLibraryExA's search flags choose: a bare name is looked for beside the
// program and in the system directory only, never in the current directory
// where LoadLibraryA finds it.  The same assertions hold on the host layer
// and under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/standin_journals.h"
#include "tests/support/windows_files.h"

#ifndef TESSEL_TEST_INSTALL_DIR
#error "TESSEL_TEST_INSTALL_DIR names the stand-ins' install directory"
#endif

namespace {

using tessel::test::fileSystemPathOf;
using tessel::test::moduleFileName;

std::filesystem::path programFolder() {
  char buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, length);
  return fileSystemPathOf(path.substr(0, path.find_last_of('\\')));
}

TEST(ConformanceSearch, WindowsDirectoryAndItsBufferSize) {
  char buffer[MAX_PATH];
  std::memset(buffer, 'x', sizeof buffer);
  const UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
  ASSERT_EQ(length, 10u);
  std::string name(buffer, length);
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  EXPECT_EQ(name, "c:\\windows");
  EXPECT_EQ(buffer[length], '\0');

  // Too small: the size needed with the NUL, and the buffer untouched.
  char small[3] = {'x', 'x', 'x'};
  EXPECT_EQ(GetWindowsDirectoryA(small, 3), 11u);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);
}

TEST(ConformanceSearch, SearchFlagsNeverLookInTheCurrentDirectory) {
  const tessel::test::MachinePrefix prefix;
  constexpr DWORD kFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  const std::filesystem::path fixture = programFolder() / moduleFileName("tessel_fixture");
  ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;

  // A copy under a name of its own in a folder made the current directory.
  const std::filesystem::path planted = std::filesystem::temp_directory_path() /
                                        ("tessel-planted-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(planted);
  std::filesystem::copy_file(fixture, planted / moduleFileName("tessel_planted"),
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(planted);

  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA("tessel_planted.dll", nullptr, kFlags), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE found = LoadLibraryA("tessel_planted.dll");
  EXPECT_NE(found, nullptr) << "LoadLibraryA looks in the current directory";
  if (found != nullptr) FreeLibrary(found);

  // Beside the program.
  HMODULE beside = LoadLibraryExA("tessel_fixture.dll", nullptr, kFlags);
  EXPECT_NE(beside, nullptr) << GetLastError();
  if (beside != nullptr) FreeLibrary(beside);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA("tessel_fixture.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // In the system directory, under a name nothing else uses.
  const std::string systemName = "tessel_sys_" + std::to_string(GetCurrentProcessId());
  const std::filesystem::path system32 = fileSystemPathOf("C:\\windows\\system32");
  std::filesystem::create_directories(system32);
  std::filesystem::copy_file(fixture, system32 / moduleFileName(systemName),
                             std::filesystem::copy_options::overwrite_existing);
  HMODULE fromSystem = LoadLibraryExA((systemName + ".dll").c_str(), nullptr, kFlags);
  EXPECT_NE(fromSystem, nullptr) << GetLastError();
  if (fromSystem != nullptr) FreeLibrary(fromSystem);
  SetLastError(0);
  EXPECT_EQ(
      LoadLibraryExA((systemName + ".dll").c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR),
      nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(planted, ignored);
  std::filesystem::remove(system32 / moduleFileName(systemName), ignored);
}

// A C++ exception thrown inside a module (the Overseer library's stand-in,
// configured to raise) unwinds into the caller's catch (...), across the
// module boundary.
TEST(ConformanceSearch, ExceptionFromAModuleReachesTheCallersCatchAll) {
  const tessel::test::MachinePrefix prefix;
  tessel::test::resetStandins();
  tessel::test::configureStandin("ovrevent", "raise=1\n");
  const std::string path = (std::filesystem::path(TESSEL_TEST_INSTALL_DIR) / "ci" /
                            tessel::test::moduleFileName("ovrevent"))
                               .string();
#ifdef _WIN32
  HMODULE module = LoadLibraryA(path.c_str());
#else
  HMODULE module = LoadLibraryA(tessel::host::windowsPathOf(path).c_str());
#endif
  ASSERT_NE(module, nullptr) << path;
  using ProcessEvent = LONG(WINAPI*)(LONG, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*);
  const auto processEvent = reinterpret_cast<ProcessEvent>(
      reinterpret_cast<void*>(GetProcAddress(module, "ProcessEvent")));
  ASSERT_NE(processEvent, nullptr);
  bool caught = false;
  try {
    processEvent(1, WIDE("C"), WIDE("T"), WIDE("K"), WIDE("P"));
  } catch (...) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(tessel::test::standinCalls("ovrevent", "ProcessEvent").size(), 1u);
  FreeLibrary(module);
  tessel::test::resetStandins();
}

}  // namespace
