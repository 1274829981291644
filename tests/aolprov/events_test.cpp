// The tether event and the registration with the agent: codes, the event's
// properties, the registration schedule, and ProvideEvents called again.
#include <gtest/gtest.h>

#include "aolprov/tether_event.h"
#include "common/cim_date_time.h"
#include "common/message_catalog.h"
#include "tests/aolprov/aolprov_fixture.h"

namespace tessel::aolprov::testing {
namespace {

constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";

// The suite's install directory set to the build's test install directory,
// whose "ci" folder holds the stand-in message modules (drive Z: is the
// build machine's file system, under Wine and on the host layer alike).
class SuiteInstallDirectory {
 public:
  SuiteInstallDirectory() {
    std::string directory = "Z:";
    for (const char c : std::string(TESSEL_TEST_INSTALL_DIR)) directory += c == '/' ? '\\' : c;
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "TESSELPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                   static_cast<DWORD>(directory.size() + 1));
    RegCloseKey(key);
  }
  ~SuiteInstallDirectory() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSuiteKey); }
};

WideString catalogueText(UINT id) {
  WideString path;
  MessageCatalog::cataloguePath(path);
  return MessageCatalog::loadMessage(path, id);
}

// Waits until the agent has had `registrations` RegisterSink calls and the
// server lock is back at `locks` plus the references the agent holds, so
// every registration thread has let go of the provider; fails after ten
// seconds.
void waitForThreads(AgentState& agent, int registrations, LONG locks) {
  const auto done = [&] {
    std::lock_guard lock(agent.mutex);
    return agent.registerCalls == registrations &&
           ServerLock::count() == locks + static_cast<LONG>(agent.callbacks.size());
  };
  for (int i = 0; i < 2000 && !done(); ++i) Sleep(5);
  ASSERT_TRUE(done());
}

UniqueBstr detail() {
  return bstr("tether");
}

TEST_F(AolprovTest, TetherCodes) {
  const SuiteInstallDirectory install;
  auto provider = initialisedProvider();
  const UniqueBstr text = detail();
  EXPECT_EQ(provider->callback()->OnAgentEvent(3, text.get()), E_FAIL) << "no event sink yet";

  ComPtr<RecordingSink> events(new RecordingSink());
  ASSERT_EQ(provider->events()->ProvideEvents(events.get(), 0), WBEM_S_NO_ERROR);
  EXPECT_EQ(provider->callback()->OnAgentEvent(3, nullptr), E_FAIL);
  const struct {
    LONG code;
    const char* severity;  // null: no event
    UINT message;
  } rows[] = {{3, "I2:1", 10601}, {18, "I2:0", 10602}, {5, nullptr, 0}, {0, nullptr, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    const std::size_t before = events->objects().size();
    EXPECT_EQ(provider->callback()->OnAgentEvent(row.code, text.get()), S_OK);
    const auto objects = events->objects();
    if (row.severity == nullptr) {
      EXPECT_EQ(objects.size(), before);
      continue;
    }
    ASSERT_EQ(objects.size(), before + 1);
    IWbemClassObject* event = objects.back().get();
    EXPECT_EQ(shown(event, "__CLASS"), "BSTR:VELSYS_LANTetherEvent");
    EXPECT_EQ(shown(event, "Identifier"), "BSTR:AOL");
    EXPECT_EQ(shown(event, "Severity"), row.severity);
    const WideString message = catalogueText(row.message);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(shown(event, "Description"), "BSTR:" + wideToUtf8(message));
    char computer[16] = {};
    DWORD size = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &size));
    const std::string path = "BSTR:\\\\" + std::string(computer) +
                             "\\root\\cimv2:velsys_alertonlan.Name=\"Alert On LAN 0\"";
    EXPECT_EQ(shown(event, "TargetObjectPath"), path);
    EXPECT_EQ(shown(event, "SourceObjectPath"), path);
    const std::string stamp = shown(event, "TimeStamp");
    ASSERT_EQ(stamp.size(), 5u + 25u) << stamp;
    EXPECT_NO_THROW(CimDateTime::parse(stamp.substr(5)));
  }
  EXPECT_TRUE(events->results().empty());
}

TEST_F(AolprovTest, TetherEventWithoutCatalogueHasAnEmptyDescription) {
  auto provider = initialisedProvider();
  ComPtr<RecordingSink> events(new RecordingSink());
  ASSERT_EQ(provider->events()->ProvideEvents(events.get(), 0), WBEM_S_NO_ERROR);
  const UniqueBstr text = detail();
  EXPECT_EQ(provider->callback()->OnAgentEvent(18, text.get()), S_OK);
  ASSERT_EQ(events->objects().size(), 1u);
  EXPECT_EQ(shown(events->objects()[0].get(), "Description"), "BSTR:");
  EXPECT_EQ(shown(events->objects()[0].get(), "Severity"), "I2:0");
}

TEST_F(AolprovTest, TetherEventBeforeInitializeRaisesNothing) {
  ProviderHandle provider;
  ComPtr<RecordingSink> events(new RecordingSink());
  ASSERT_EQ(provider.events()->ProvideEvents(events.get(), 0), WBEM_S_NO_ERROR);
  const UniqueBstr text = detail();
  EXPECT_EQ(provider.callback()->OnAgentEvent(3, text.get()), S_OK);
  EXPECT_TRUE(events->objects().empty());
}

// The shortened schedule: an agent ready at once is tested twice and
// registered once; one never ready is tested 13 times and never registered.
TEST_F(AolprovTest, RegistrationSchedule) {
  const struct {
    const char* name;
    const char* firstIdentity;
    int stateCalls;
    int checks;
    int registrations;
  } rows[] = {{"ready at once", "1", 2, 2, 1}, {"never ready", "0", 13, 13, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InstalledAgent agent;
    agent.script([&](AgentScript& s) { s.identity[0] = row.firstIdentity; });
    auto provider = initialisedProvider();
    const LONG locks = ServerLock::count();
    ComPtr<RecordingSink> events(new RecordingSink());
    ASSERT_EQ(provider->events()->ProvideEvents(events.get(), 0), WBEM_S_NO_ERROR);
    waitForThreads(agent.state(), row.registrations, locks);
    EXPECT_EQ(agent.state().count("GetAgentState"), row.stateCalls);
    EXPECT_EQ(agent.state().count("Check 0 0"), row.checks);
    EXPECT_EQ(agent.state().registrations(), row.registrations);
    EXPECT_EQ(agent.state().configObjects, 1) << "the provider's one link";
    EXPECT_EQ(agent.state().notifyObjects, 1);
  }
}

TEST_F(AolprovTest, RegisteredProviderRaisesTheAgentsEvents) {
  const SuiteInstallDirectory install;
  InstalledAgent agent;
  auto provider = initialisedProvider();
  ComPtr<RecordingSink> older(new RecordingSink());
  ComPtr<RecordingSink> newer(new RecordingSink());
  const LONG locks = ServerLock::count();
  ASSERT_EQ(provider->events()->ProvideEvents(older.get(), 0), WBEM_S_NO_ERROR);
  ASSERT_EQ(provider->events()->ProvideEvents(newer.get(), 0), WBEM_S_NO_ERROR);
  waitForThreads(agent.state(), 2, locks);
  EXPECT_EQ(agent.state().registrations(), 2);
  EXPECT_EQ(agent.state().heldCallbacks(), 1u) << "one registration per callback object";
  EXPECT_EQ(agent.state().notify(3), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(agent.state().notify(18, true), std::vector<HRESULT>{E_FAIL});
  EXPECT_TRUE(older->objects().empty());
  ASSERT_EQ(newer->objects().size(), 1u);
  EXPECT_EQ(shown(newer->objects()[0].get(), "Severity"), "I2:1");
}

// WMI lets go of the provider while its thread still waits for the agent;
// the thread's own reference keeps the object for the registration and the
// agent's callbacks.
TEST_F(AolprovTest, ReleaseWhileTheRegistrationThreadWaits) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) { s.stateStatus = 1; });
  ComPtr<RecordingSink> events(new RecordingSink());
  {
    auto provider = initialisedProvider();
    ASSERT_EQ(provider->events()->ProvideEvents(events.get(), 0), WBEM_S_NO_ERROR);
  }
  agent.script([](AgentScript& s) { s.stateStatus = 0; });
  for (int i = 0; i < 2000 && agent.state().registrations() == 0; ++i) Sleep(5);
  ASSERT_EQ(agent.state().registrations(), 1);
  EXPECT_EQ(agent.state().notify(3), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(events->objects().size(), 1u);
}

TEST_F(AolprovTest, TetherCodeTable) {
  EXPECT_EQ(tetherCode(3)->severity, 1);
  EXPECT_EQ(tetherCode(3)->message, 10601u);
  EXPECT_EQ(tetherCode(18)->severity, 0);
  EXPECT_EQ(tetherCode(18)->message, 10602u);
  for (const LONG other : {-3, 0, 1, 2, 4, 17, 19, 0x7FFFFFFF}) EXPECT_FALSE(tetherCode(other));
}

}  // namespace
}  // namespace tessel::aolprov::testing
