// What a local server's /RegServer and /UnregServer leave in the registry
// (the machine prefix's, when the test set one up).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/ascii.h"
#include "tests/support/program_runner.h"

namespace tessel::test {

// The AppID key names the program at `path`; the class key carries
// `description` and the AppID; its LocalServer32 key starts the program by
// its quoted path and names it as its ServerExecutable.  Paths compare
// without regard to case.
inline void expectLocalServerRegistered(const std::string& clsid, const std::string& appId,
                                        const char* description, const std::string& path) {
  const std::string classKey = "CLSID\\" + clsid;
  const std::string serverKey = classKey + "\\LocalServer32";
  const std::string lowerPath = lowerCaseAscii(path);
  EXPECT_EQ(lowerCaseAscii(registryText(HKEY_CLASSES_ROOT, "APPID\\" + appId, nullptr)), lowerPath);
  EXPECT_EQ(registryText(HKEY_CLASSES_ROOT, classKey, nullptr), description);
  EXPECT_EQ(registryText(HKEY_CLASSES_ROOT, classKey, "AppID"), appId);
  EXPECT_EQ(lowerCaseAscii(registryText(HKEY_CLASSES_ROOT, serverKey, nullptr)),
            '"' + lowerPath + '"');
  EXPECT_EQ(lowerCaseAscii(registryText(HKEY_CLASSES_ROOT, serverKey, "ServerExecutable")),
            lowerPath);
}

// Neither the AppID key nor the class key is left.
inline void expectLocalServerUnregistered(const std::string& clsid, const std::string& appId) {
  EXPECT_EQ(registryText(HKEY_CLASSES_ROOT, "APPID\\" + appId, nullptr), "(no key)");
  EXPECT_EQ(registryText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, nullptr), "(no key)");
}

}  // namespace tessel::test
