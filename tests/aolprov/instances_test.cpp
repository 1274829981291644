// Get and enumerate: each class property by property, key selection of the
// list classes, and an absent or unready agent.
#include <gtest/gtest.h>

#include "tests/aolprov/aolprov_fixture.h"

namespace tessel::aolprov::testing {
namespace {

using Results = std::vector<HRESULT>;
using Rows = std::vector<std::pair<const char*, const char*>>;

// Checks only the listed properties; anything else on the object goes unchecked. Each value is
// compared in its shown form "TYPE:value", and the property name is streamed so a failing row says
// which one differs.
void expectProperties(IWbemClassObject* object, const Rows& rows) {
  for (const auto& [name, value] : rows) EXPECT_EQ(shown(object, name), value) << name;
}

TEST_F(AolprovTest, AlertOnLanPropertyByProperty) {
  InstalledAgent agent;
  // RetryCount 70000 does not fit 16 bits: 70000 - 65536 = 4464, the I2 value expected below. The
  // address and port come back joined as "alerts.example:65535".
  agent.script([](AgentScript& s) {
    s.retryCount = 70000;  // the 16-bit property takes the low 16 bits
    s.retryInterval = 9;
    s.enabled = 1;
    s.autoClear = 1;
    s.heartbeatEnabled = 0;
    s.address = "alerts.example";
    s.port = 65535;
  });
  auto provider = initialisedProvider();
  // Calls made while the provider initialises are dropped here, so the count at the end covers the
  // one Get alone.
  agent.state().clearCalls();
  // The key value "anything" matches no name the agent reports, yet the single instance still
  // comes back, named "Alert On LAN 0".
  const ComPtr<RecordingSink> sink = get(*provider, "VELSYS_AlertOnLAN.Name=\"anything\"");
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  ASSERT_EQ(sink->objects().size(), 1u);
  // Poll and heartbeat bounds are the script's defaults (5 and 120, 10 and 300), and
  // HeartbeatInterval stays 30 although HeartbeatEnabled is false.
  expectProperties(sink->objects()[0].get(),
                   {
                       {"Caption", "BSTR:AOL"},
                       {"Name", "BSTR:Alert On LAN 0"},
                       {"Status", "BSTR:OK"},
                       {"Started", "BOOL:true"},
                       {"StartMode", "BSTR:automatic"},
                       {"DestinationType", "I2:4"},
                       {"AlertDestinationAddress", "BSTR:alerts.example:65535"},
                       {"MessageFormat", "I2:5"},
                       {"OnlySendsFixedMessage", "BOOL:false"},
                       {"FixedPartOfMessage", "BSTR:unknown"},
                       {"RetryCount", "I2:4464"},
                       {"RetryInterval", "I2:9"},
                       {"Enabled", "BOOL:true"},
                       {"EventAutoClearEnabled", "BOOL:true"},
                       {"MaximumEventPollInterval", "I4:120"},
                       {"MinimumEventPollInterval", "I4:5"},
                       {"EventPollInterval", "I4:20"},
                       {"HeartbeatEnabled", "BOOL:false"},
                       {"MaximumHeartbeatInterval", "I4:300"},
                       {"MinimumHeartbeatInterval", "I4:10"},
                       {"HeartbeatInterval", "I4:30"},
                   });
  // Readiness (two calls), then one call per agent-backed property.
  EXPECT_EQ(agent.state().calls.size(), 2u + 12u);
}

// The class name is given in lower case and without keys, and still yields the one instance.
// TimeoutInterval carries the scripted 90, and its bounds are the script's defaults of 10 and 600.
TEST_F(AolprovTest, WatchdogPropertyByProperty) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.watchdogEnabled = 1;
    s.watchdogTimeout = 90;
  });
  auto provider = initialisedProvider();
  agent.state().clearCalls();
  const ComPtr<RecordingSink> sink = get(*provider, "velsys_watchdog");
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  ASSERT_EQ(sink->objects().size(), 1u);
  expectProperties(sink->objects()[0].get(), {
                                                 {"Caption", "BSTR:AOL"},
                                                 {"Name", "BSTR:Alert On LAN Watchdog 0"},
                                                 {"Status", "BSTR:OK"},
                                                 {"Availability", "I4:6"},
                                                 {"ConfigManagerErrorCode", "I4:0"},
                                                 {"ConfigManagerUserConfig", "BOOL:false"},
                                                 {"DeviceID", "BSTR:velsys_watchdog"},
                                                 {"PowerManagementSupported", "BOOL:false"},
                                                 {"StatusInfo", "I2:5"},
                                                 {"MonitoredEntity", "I2:2"},
                                                 {"TimeoutInterval", "I4:90"},
                                                 {"TimerResolution", "I4:0"},
                                                 {"MonitoredEntityOnLastExpiration", "I2:2"},
                                                 {"ActionOnExpiration", "I2:2"},
                                                 {"MaximumTimeoutInterval", "I4:600"},
                                                 {"MinimumTimeoutInterval", "I4:10"},
                                                 {"Enabled", "BOOL:true"},
                                             });
  // Two readiness calls plus four more for this class, against the twelve AlertOnLAN needs.
  EXPECT_EQ(agent.state().calls.size(), 2u + 4u);
}

// Both count as failures: GetAlertDestination answers S_OK but with status 2, and GetHeartbeat
// answers E_FAIL. Their properties come back empty, false and 0 instead of the scripted address, 1
// and 30, while the Get still yields its instance.
TEST_F(AolprovTest, UnreadableValuesArePutAsNothing) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.failures["GetAlertDestination"] = {S_OK, 2};
    s.failures["GetHeartbeat"] = {E_FAIL, 0};
  });
  auto provider = initialisedProvider();
  const ComPtr<RecordingSink> sink = get(*provider, "VELSYS_AlertOnLAN");
  ASSERT_EQ(sink->objects().size(), 1u);
  expectProperties(sink->objects()[0].get(), {{"AlertDestinationAddress", "BSTR:"},
                                              {"HeartbeatEnabled", "BOOL:false"},
                                              {"HeartbeatInterval", "I4:0"}});
}

// Instances follow the agent's order, not identifier order: -5, 7, 9. Names lose spaces at both
// ends but keep the double space inside.
TEST_F(AolprovTest, EventConfigurationsInAgentOrderAndByKey) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.events = {{-5, " Low  Battery ", 1, 0}, {7, "Link Lost", 0, 1}, {9, "Fan", 1, 1}};
  });
  auto provider = initialisedProvider();
  const ComPtr<RecordingSink> all = get(*provider, "VELSYS_AOLEventConfiguration");
  EXPECT_EQ(all->results(), Results{WBEM_S_NO_ERROR});
  ASSERT_EQ(all->objects().size(), 3u);
  expectProperties(all->objects()[0].get(), {{"Name", "BSTR:Low  Battery"},
                                             {"Identifier", "I4:-5"},
                                             {"Enabled", "BOOL:true"},
                                             {"Activated", "BOOL:false"}});
  expectProperties(all->objects()[1].get(), {{"Name", "BSTR:Link Lost"},
                                             {"Identifier", "I4:7"},
                                             {"Enabled", "BOOL:false"},
                                             {"Activated", "BOOL:true"}});
  // The third event is checked by name only, to show the list goes past the second.
  EXPECT_EQ(shown(all->objects()[2].get(), "Name"), "BSTR:Fan");

  // Both keys must match. Class, key and string comparisons ignore case, and an identifier may
  // come quoted. A wrong identifier or a missing Identifier key yields no instance, and every path
  // still ends with success.
  const struct {
    const char* path;
    const char* name;  // of the one instance, or null for none
  } rows[] = {
      {"VELSYS_AOLEventConfiguration.Name=\"Link Lost\",Identifier=7", "BSTR:Link Lost"},
      {"velsys_aoleventconfiguration.identifier=\"7\",NAME=\"LINK LOST\"", "BSTR:Link Lost"},
      {"VELSYS_AOLEventConfiguration.Name=\"Low  Battery\",Identifier=-5", "BSTR:Low  Battery"},
      {"VELSYS_AOLEventConfiguration.Name=\"Link Lost\",Identifier=8", nullptr},
      {"VELSYS_AOLEventConfiguration.Name=\"Link Lost\"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const ComPtr<RecordingSink> sink = get(*provider, row.path);
    EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
    // ASSERT rather than EXPECT, so objects()[0] is never read from an empty list.
    ASSERT_EQ(sink->objects().size(), row.name != nullptr ? 1u : 0u);
    if (row.name != nullptr) {
      EXPECT_EQ(shown(sink->objects()[0].get(), "Name"), row.name);
    }
  }
}

// The default script's functions, " Reboot" and "Power Off ", come back trimmed. The keyed Get
// below matches "power off" regardless of case.
TEST_F(AolprovTest, ControlFunctionsPropertyByProperty) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<RecordingSink> all = get(*provider, "VELSYS_AOLControlFunctionConfiguration");
  ASSERT_EQ(all->objects().size(), 2u);
  expectProperties(all->objects()[0].get(),
                   {{"Name", "BSTR:Reboot"}, {"Identifier", "I4:100"}, {"Enabled", "BOOL:true"}});
  expectProperties(
      all->objects()[1].get(),
      {{"Name", "BSTR:Power Off"}, {"Identifier", "I4:101"}, {"Enabled", "BOOL:false"}});
  const ComPtr<RecordingSink> one =
      get(*provider, "VELSYS_AOLControlFunctionConfiguration.Name=\"power off\",Identifier=101");
  ASSERT_EQ(one->objects().size(), 1u);
  EXPECT_EQ(shown(one->objects()[0].get(), "Identifier"), "I4:101");
}

// Enumeration and Get on the class name must give equal instances. CompareTo with flags 0 answers
// WBEM_S_SAME only when they match, and the two sinks must see the same statuses.
TEST_F(AolprovTest, EnumerationIsGetOfTheClassName) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  ComPtr<RecordingSink> sink(new RecordingSink());
  const UniqueBstr name = bstr("velsys_watchdog");
  EXPECT_EQ(provider->services()->CreateInstanceEnumAsync(name.get(), 0, nullptr, sink.get()),
            WBEM_S_NO_ERROR);
  const ComPtr<RecordingSink> got = get(*provider, "velsys_watchdog");
  ASSERT_EQ(sink->objects().size(), 1u);
  ASSERT_EQ(got->objects().size(), 1u);
  EXPECT_EQ(sink->objects()[0]->CompareTo(0, got->objects()[0].get()), WBEM_S_SAME);
  EXPECT_EQ(sink->results(), got->results());
}

// Without an agent, or with one that is not ready, every class yields
// nothing and succeeds.
TEST_F(AolprovTest, NoReadyAgentYieldsNothing) {
  const char* classes[] = {"VELSYS_AlertOnLAN", "VELSYS_Watchdog", "VELSYS_AOLEventConfiguration",
                           "VELSYS_AOLControlFunctionConfiguration"};
  // On the first pass there is neither a presence key nor a class registration, so the agent is
  // absent. On the second both are installed, but the first identity string "0" leaves the agent
  // not ready.
  for (const bool installed : {false, true}) {
    InstalledAgent agent(installed, installed);
    agent.script([](AgentScript& s) { s.identity[0] = "0"; });
    auto provider = initialisedProvider();
    for (const char* name : classes) {
      SCOPED_TRACE(std::string(name) + (installed ? " not ready" : " absent"));
      HRESULT hr = 0;
      const ComPtr<RecordingSink> sink = get(*provider, name, &hr);
      // The entry point's return and the sink's one status are both success; only the object list
      // is empty.
      EXPECT_EQ(hr, WBEM_S_NO_ERROR);
      EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
      EXPECT_TRUE(sink->objects().empty());
    }
  }
}

}  // namespace
}  // namespace tessel::aolprov::testing
