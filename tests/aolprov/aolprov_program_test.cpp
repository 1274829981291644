// The built aolprov program: its self-registration run as a user runs it,
// and (under Wine) its activation as a local server by a COM client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aolprov/aolprov_server.h"
#include "common/ascii.h"
#include "common/unique_resource.h"
#include "tests/support/agent_stand_in.h"
#include "tests/support/local_server_registration.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/program_runner.h"
#include "tests/support/server_processes.h"

namespace tessel {
namespace {

// The program's path in Windows form.
std::string programPath() {
  return test::windowsPathOf(TESSEL_AOLPROV_PATH);
}

int runProgram(const std::string& argument) {
  return test::runProgram(TESSEL_AOLPROV_PATH, argument);
}

TEST(AolprovProgram, RegistersAndUnregistersItself) {
  tessel::test::MachinePrefix prefix;  // the host program inherits it
  ASSERT_EQ(runProgram("/RegServer"), 0);
  const std::string path = lowerCaseAscii(programPath());
  test::expectLocalServerRegistered(aolprov::kAolProviderClsid, aolprov::kAolProviderAppId,
                                    "Tessel Services Alert On LAN CIM Provider", path);

  ASSERT_EQ(runProgram("-unregserver"), 0);
  test::expectLocalServerUnregistered(aolprov::kAolProviderClsid, aolprov::kAolProviderAppId);
}

#ifdef _WIN32
// The journal's creations of agent objects.
std::vector<std::string> agentCreations() {
  std::vector<std::string> lines;
  for (const std::string& line : aolagent::readJournal()) {
    if (line.rfind("create ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Creates the provider through COM as a local server and releases it:
// the IDispatch it answers fails with E_FAIL across the process boundary,
// and the process ends after the last release (the object itself stays,
// but the server lock falls to 0).
void createAndRelease(const CLSID& clsid) {
  IDispatch* provider = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&provider)),
            S_OK);
  EXPECT_EQ(test::runningProcesses("aolprov.exe"), 1);
  UINT count = 0;
  EXPECT_EQ(provider->GetTypeInfoCount(&count), E_FAIL);
  provider->Release();
  EXPECT_EQ(test::processesLeftAfterWaiting("aolprov.exe"), 0)
      << "the server did not end after the last release";
}

// Started by COM, the server's provider links to the agent at once: two
// agent objects, one per interface, in the server's process; none when
// the agent's presence key is missing, although its class is there.
TEST(AolprovProgram, ComStartsItAsALocalServerAndItEndsAfterTheLastRelease) {
  ASSERT_EQ(runProgram("/RegServer"), 0);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  CLSID clsid{};
  std::wstring text;
  for (const char* c = aolprov::kAolProviderClsid; *c != '\0'; ++c) {
    text += static_cast<wchar_t>(*c);
  }
  ASSERT_EQ(CLSIDFromString(text.c_str(), &clsid), S_OK);
  aolagent::resetAgentStore();
  ASSERT_EQ(aolagent::installAgent(test::agentModulePath()), S_OK);

  createAndRelease(clsid);
  EXPECT_EQ(agentCreations(),
            (std::vector<std::string>{"create IAgentConfig", "create IAgentNotify"}));

  aolagent::resetAgentStore();
  aolagent::removePresenceKey();
  createAndRelease(clsid);
  EXPECT_EQ(agentCreations(), std::vector<std::string>{});

  aolagent::uninstallAgent(test::agentModulePath());
  aolagent::resetAgentStore();
  CoUninitialize();
  EXPECT_EQ(runProgram("/UnregServer"), 0);
}
#endif

}  // namespace
}  // namespace tessel
