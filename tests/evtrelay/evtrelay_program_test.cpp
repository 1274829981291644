// The built evtrelay program: its message table read back from the file, its
// self-registration run as a user runs it, and (under Wine) its activation
// as a local server by a COM client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/unique_resource.h"
#include "evtrelay/evtrelay_identity.h"
#include "server/registration.h"
#include "tests/support/local_server_registration.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/program_runner.h"
#include "tests/support/server_processes.h"
#include "tests/support/wine.h"

namespace tessel {
namespace {

// The program's path in Windows form.
std::string programPath() {
  return test::windowsPathOf(TESSEL_EVTRELAY_PATH);
}

int runProgram(const std::string& argument) {
  return test::runProgram(TESSEL_EVTRELAY_PATH, argument);
}

TEST(EvtrelayProgram, MessageTableIsOneBlockOf32IdenticalEntries) {
  UniqueModule module(LoadLibraryExA(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module) << programPath() << " error " << GetLastError();
  HRSRC found = FindResourceExA(module.get(), RT_MESSAGETABLE, MAKEINTRESOURCEA(1),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  ASSERT_NE(found, nullptr);

  std::vector<BYTE> expected;
  const auto put32 = [&expected](DWORD value) {
    for (int shift = 0; shift < 32; shift += 8)
      expected.push_back(static_cast<BYTE>(value >> shift));
  };
  put32(1);   // one block
  put32(1);   // identifiers 1 ...
  put32(32);  // ... to 32
  put32(16);  // entries right after the block
  for (int id = 1; id <= 32; ++id) {
    const BYTE entry[12] = {12, 0, 0, 0, '%', '1', '\r', '\n', 0, 0, 0, 0};
    expected.insert(expected.end(), entry, entry + 12);
  }
  const DWORD size = SizeofResource(module.get(), found);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module.get(), found)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), expected);

  // The event viewer's view: the entry's one string and a line break.
  for (const DWORD id : {1u, 5u, 32u}) {
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>("Fan 2 stopped.")};
    char text[64] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module.get(),
                       id, 0, text, sizeof text, reinterpret_cast<va_list*>(inserts));
    EXPECT_EQ(std::string(text, length), "Fan 2 stopped.\r\n") << id;
  }
  // A long description comes out whole, and a line break inside it as it
  // was written: only the message's own text has its line breaks mended.
  std::string description;
  while (description.size() < 2000) description += "Fan 2 stopped; ";
  description += "see\nabove.";
  DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(description.c_str())};
  std::vector<char> whole(4096);
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module.get(), 2, 0, whole.data(),
      static_cast<DWORD>(whole.size()), reinterpret_cast<va_list*>(inserts));
  EXPECT_EQ(std::string(whole.data(), length), description + "\r\n");
  char text[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           module.get(), 33, 0, text, sizeof text, nullptr),
            0u);
}

TEST(EvtrelayProgram, RegistersAndUnregistersItself) {
  tessel::test::MachinePrefix prefix;  // the host program inherits it
  ASSERT_EQ(runProgram("-RegServer"), 0);
  const std::string path = lowerCaseAscii(programPath());
  test::expectLocalServerRegistered(evtrelay::kEventRelayClsid, evtrelay::kEventRelayAppId,
                                    "Tessel Services CIM Event Consumer/Provider", path);
  EXPECT_EQ(
      lowerCaseAscii(test::registryText(
          HKEY_LOCAL_MACHINE, server::eventLogSourceKey("Overseer Agent"), "EventMessageFile")),
      path);

  ASSERT_EQ(runProgram("/unregserver"), 0);
  test::expectLocalServerUnregistered(evtrelay::kEventRelayClsid, evtrelay::kEventRelayAppId);
  EXPECT_EQ(test::registryText(HKEY_LOCAL_MACHINE, server::eventLogSourceKey("Overseer Agent"),
                               "EventMessageFile"),
            "(no key)");
  EXPECT_EQ(runProgram("-whatever"), 0);
}

#ifdef _WIN32
TEST(EvtrelayProgram, ComStartsItAsALocalServerAndItEndsAfterTheLastRelease) {
  ASSERT_EQ(runProgram("/RegServer"), 0);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  CLSID clsid{};
  std::wstring text;
  for (const char* c = evtrelay::kEventRelayClsid; *c != '\0'; ++c)
    text += static_cast<wchar_t>(*c);
  ASSERT_EQ(CLSIDFromString(text.c_str(), &clsid), S_OK);

  IUnknown* provider = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&provider)),
            S_OK);
  EXPECT_EQ(test::runningProcesses("evtrelay.exe"), 1);
  provider->Release();
  EXPECT_EQ(test::processesLeftAfterWaiting("evtrelay.exe"), 0)
      << "the server did not end after the last release";
  CoUninitialize();
  EXPECT_EQ(runProgram("/UnregServer"), 0);
}
#endif

}  // namespace
}  // namespace tessel
