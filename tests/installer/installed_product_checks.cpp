// Checks of an installed product, run by install_test.sh under Wine in the
// prefix the package was just installed into: the programs' version
// resources, the message catalogue found through the suite key the package
// wrote, and the event relay started by COM as a local server from its
// install location (a path with a blank) and ended after the last release.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/message_catalog.h"
#include "common/text_conversion.h"
#include "evtrelay/evtrelay_identity.h"
#include "tests/support/server_processes.h"

namespace tessel {
namespace {

constexpr char kInstallDir[] = "C:\\Program Files\\Tessel\\";

// A text of the file's version resource, in its first language.
std::string versionText(const std::string& file, const char* name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return "(no version resource)";
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) return "(unreadable)";
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation) {
    return "(no translation)";
  }
  char path[128];
  wsprintfA(path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
            name);
  char* value = nullptr;
  if (!VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &length)) {
    return "(no " + std::string(name) + ")";
  }
  return std::string(value);
}

TEST(InstalledProduct, ProgramsCarryTheirVersionResource) {
  for (const char* program : {"aolprov.exe", "evtrelay.exe"}) {
    const std::string file = std::string(kInstallDir) + program;
    EXPECT_EQ(versionText(file, "ProductName"), "Tessel Services") << program;
    EXPECT_EQ(versionText(file, "CompanyName"), "Velmar") << program;
    EXPECT_EQ(versionText(file, "FileVersion"), TESSEL_VERSION) << program;
    EXPECT_EQ(versionText(file, "ProductVersion"), TESSEL_VERSION) << program;
    EXPECT_EQ(versionText(file, "OriginalFilename"), program);
  }
}

TEST(InstalledProduct, CatalogueIsFoundThroughTheSuiteKey) {
  WideString directory;
  ASSERT_EQ(MessageCatalog::installDirectory(directory), 0);
  EXPECT_EQ(wideToUtf8(directory), kInstallDir);
  WideString path;
  MessageCatalog::catalogueDirectory(path);
  path += MessageCatalog::messageFileName(0x0409);
  EXPECT_EQ(wideToUtf8(MessageCatalog::loadMessage(path, 10721)),
            "The lease of this computer has expired.");
}

TEST(InstalledProduct, ComStartsTheInstalledRelayAndItEndsAfterTheLastRelease) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  CLSID clsid{};
  const WideString text = utf8ToWide(evtrelay::kEventRelayClsid);
  ASSERT_EQ(CLSIDFromString(reinterpret_cast<LPCOLESTR>(text.c_str()), &clsid), S_OK);
  IUnknown* relay = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&relay)),
            S_OK);
  EXPECT_EQ(test::runningProcesses("evtrelay.exe"), 1);
  relay->Release();
  EXPECT_EQ(test::processesLeftAfterWaiting("evtrelay.exe"), 0)
      << "the server did not end after the last release";
  CoUninitialize();
}

}  // namespace
}  // namespace tessel
