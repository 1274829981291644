// The Alert on LAN agent stand-in for tests: installed from the built
// module at the start of a test with a fresh state and journal, removed at
// its end, and a recording callback object for its notifications.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aolprov/agent_contract.h"
#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "platform/platform.h"
#include "standins/aolagent/agent_control.h"
#include "standins/aolagent/agent_installation.h"
#include "standins/aolagent/agent_store.h"
#include "tests/support/machine_prefix.h"

namespace tessel::test {

// The built module as a Windows path (TESSEL_AOLAGENT_PATH is the build
// tree's path; under Wine the build tree is on drive Z:).
inline std::string agentModulePath() {
  std::string path = TESSEL_AOLAGENT_PATH;
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) c = c == '/' ? '\\' : c;
#endif
  return path;
}

// A test with the agent installed on a machine state of its own (on
// Windows: the prefix's registry and drive C:, shared by the tests that
// take the agent's resource lock), its state and journal reset.
class AgentStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    aolagent::resetAgentStore();
    ASSERT_EQ(aolagent::installAgent(agentModulePath()), S_OK);
  }
  void TearDown() override {
    // Held callbacks go before the test's objects do.
    if (ComPtr<IAgentControl> control = create<IAgentControl>()) {
      control->Stop();
      control->Resume();
    }
    aolagent::uninstallAgent(agentModulePath());
    aolagent::resetAgentStore();
    CoUninitialize();
  }

  // The agent's object for `Interface`, created as the provider creates it.
  template <class Interface>
  static ComPtr<Interface> create(HRESULT* result = nullptr) {
    ComPtr<Interface> object;
    const HRESULT hr = CoCreateInstance(CLSID_AlertOnLanAgent, nullptr, aolprov::kAgentClassContext,
                                        interfaceId<Interface>(), object.putVoid());
    if (result != nullptr) *result = hr;
    return object;
  }

  // The journal's lines that begin with `prefix`.
  static std::vector<std::string> journalLines(const std::string& prefix = "") {
    std::vector<std::string> lines;
    for (std::string& line : aolagent::readJournal()) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(std::move(line));
    }
    return lines;
  }

  MachinePrefix prefix_;
};

// A callback object that records each call: code, detail (or none) and the
// calling thread.
class RecordingSink final : public ComObject<DestroyAtZero<>, IAgentEvents> {
 public:
  struct Call {
    LONG code;
    std::optional<std::string> detail;
    DWORD thread;
  };

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID,
                                          DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnAgentEvent(LONG code, BSTR detail) noexcept override {
    std::lock_guard guard(lock_);
    std::optional<std::string> text;
    if (detail != nullptr) text = wideToUtf8(WideString(detail, SysStringLen(detail)));
    calls_.push_back({code, text, GetCurrentThreadId()});
    return S_OK;
  }

  std::vector<Call> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  // The references others hold (the test's own one not counted).
  ULONG heldByOthers() {
    AddRef();
    return Release() - 1;
  }

 private:
  std::mutex lock_;
  std::vector<Call> calls_;
};

}  // namespace tessel::test
