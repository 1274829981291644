// Put: the writable properties reach the agent through the writers, the
// instance comes back unchanged, and a put that writes nothing says so.
#include <gtest/gtest.h>

#include "tests/aolprov/aolprov_fixture.h"
#include "tests/evtrelay/fake_class_object.h"

namespace tessel::aolprov::testing {
namespace {

using Results = std::vector<HRESULT>;
using Strings = std::vector<std::string>;

// Each property that differs from the agent's state goes out through its writer, in a fixed order.
// Properties that are read-only, or that only name the instance, write nothing.
TEST_F(AolprovTest, PutAlertOnLanWritesWhatDiffersInOrder) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_AlertOnLAN");
  set(object.get(), "Name", cim::Value::fromString(WIDE("ignored")));
  set(object.get(), "Caption", cim::Value::fromString(WIDE("read-only, ignored")));
  set(object.get(), "AlertDestinationAddress", cim::Value::fromString(WIDE("h:99")));
  set(object.get(), "RetryCount", cim::Value::fromI2(7));
  set(object.get(), "RetryInterval", cim::Value::fromI2(5));  // unchanged
  set(object.get(), "Enabled", cim::Value::fromBool(false));
  set(object.get(), "EventAutoClearEnabled", cim::Value::fromBool(true));
  set(object.get(), "EventPollInterval", cim::Value::fromI4(1000));
  set(object.get(), "HeartbeatEnabled", cim::Value::fromBool(false));
  set(object.get(), "HeartbeatInterval", cim::Value::fromI4(5));
  // put hands the instance to the provider and returns the sink that recorded the status and any
  // indicated objects.
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  // RetryInterval 5 is already the agent's value, yet it appears in "SetRetry 7 5" because count
  // and interval are written in one call. The two polling properties give two SetEventPolling
  // calls, and the two heartbeat properties give two SetHeartbeat calls, so each differing
  // property makes its own set.
  EXPECT_EQ(agent.state().changes(), (Strings{
                                         "SetAlertDestination h 99",
                                         "SetRetry 7 5",
                                         "SetEnabled 0",
                                         "SetEventPolling 20 1",
                                         "SetEventPolling 120 1",
                                         "SetHeartbeat 0 30",
                                         "SetHeartbeat 0 10",
                                     }));
  ASSERT_EQ(sink->objects().size(), 1u);
  // The agent received a different interval from 1000, but the indicated instance still carries
  // the value the caller put.
  EXPECT_EQ(shown(sink->objects()[0].get(), "EventPollInterval"), "I4:1000")
      << "the instance comes back unclamped";
}

TEST_F(AolprovTest, PutWithOneValueMakesOneSet) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_AlertOnLAN");
  set(object.get(), "HeartbeatInterval", cim::Value::fromI4(60));
  EXPECT_EQ(put(*provider, object.get())->results(), Results{WBEM_S_NO_ERROR});
  // Only the interval differs, so one call is made, and it carries the agent's current enabled
  // flag 1 beside the new 60.
  EXPECT_EQ(agent.state().changes(), Strings{"SetHeartbeat 1 60"});
}

// Values of other types are converted: text holding a number or a flag is
// written, text that is neither is skipped.  (An instance of the object
// manager refuses such values, so a plain object carries them.)
TEST_F(AolprovTest, PutConvertsValuesOfOtherTypes) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  // A plain fake object is used because it holds string values under names that the schema types
  // as numbers or flags.
  ComPtr<evtrelay::testing::FakeClassObject> object(new evtrelay::testing::FakeClassObject());
  object->setString("__CLASS", "VELSYS_AlertOnLAN");
  object->setString("RetryCount", "7");
  object->setString("Enabled", "0");
  // Neither "many" nor the empty string converts to a number, so the heartbeat and polling writers
  // make no call.
  object->setString("HeartbeatInterval", "many");
  object->setString("EventPollInterval", "");
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  // "7" becomes the retry count, paired with the agent's interval 5. "0" becomes a false Enabled.
  EXPECT_EQ(agent.state().changes(), (Strings{"SetRetry 7 5", "SetEnabled 0"}));
  EXPECT_EQ(sink->objects().size(), 1u);
}

// A list-class instance whose Enabled is empty (VT_EMPTY) switches the
// matched entry off; an object without keys matches the first entry.
TEST_F(AolprovTest, PutListEntryWithEmptyEnabledSwitchesItOff) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  ComPtr<evtrelay::testing::FakeClassObject> object(new evtrelay::testing::FakeClassObject());
  // Only __CLASS is set, so there are no keys and Enabled is empty.
  object->setString("__CLASS", "VELSYS_AOLEventConfiguration");
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  // The first entry, identifier 1, is switched off (0).
  EXPECT_EQ(agent.state().changes(), Strings{"SetEventEnabled 1 0"});
  EXPECT_EQ(sink->objects().size(), 1u);
}

// A value that does not convert is skipped alone; -1 is the unsigned
// maximum; an address of VT_NULL writes nothing (it has no port).
TEST_F(AolprovTest, PutSkipsValuesThatDoNotConvert) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_AlertOnLAN");
  set(object.get(), "AlertDestinationAddress", cim::Value::null());
  set(object.get(), "RetryCount", cim::Value::fromI2(-1));
  set(object.get(), "RetryInterval", cim::Value::null());
  set(object.get(), "Enabled", cim::Value::null());
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  // The -1 count is written as 10, and the VT_NULL interval keeps the agent's 5. The null address
  // and null Enabled produce no call.
  EXPECT_EQ(agent.state().changes(), Strings{"SetRetry 10 5"});
  EXPECT_EQ(sink->objects().size(), 1u);
}

TEST_F(AolprovTest, PutWatchdogAboveTheMaximumWritesTheMaximum) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_Watchdog");
  set(object.get(), "Enabled", cim::Value::fromBool(true));
  set(object.get(), "TimeoutInterval", cim::Value::fromI4(100000));
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  // Enabled true is written first with the agent's current 60. The second call carries 600 in
  // place of the requested 100000.
  EXPECT_EQ(agent.state().changes(), (Strings{"SetWatchdog 1 60 1", "SetWatchdog 1 600 1"}));
  ASSERT_EQ(sink->objects().size(), 1u);
  // As with the polling interval, the indicated instance keeps the caller's value and not the
  // limited one.
  EXPECT_EQ(shown(sink->objects()[0].get(), "TimeoutInterval"), "I4:100000");
}

TEST_F(AolprovTest, PutEventConfigurationWritesTheMatchedEntryOnly) {
  InstalledAgent agent;
  // Three scripted entries; the put below targets the second by its Identifier 2.
  agent.script([](AgentScript& s) {
    s.events = {{1, "Case Open", 1, 0}, {2, "Heat", 1, 0}, {3, "Fan", 0, 0}};
  });
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_AOLEventConfiguration");
  set(object.get(), "Name", cim::Value::fromString(WIDE("heat")));
  set(object.get(), "Identifier", cim::Value::fromI4(2));
  set(object.get(), "Enabled", cim::Value::fromBool(false));
  set(object.get(), "Activated", cim::Value::fromBool(true));  // read-only, ignored
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  // Activated is ignored, and only entry 2 changes, so entries 1 and 3 stay untouched.
  EXPECT_EQ(agent.state().changes(), Strings{"SetEventEnabled 2 0"});
  EXPECT_EQ(sink->objects().size(), 1u);

  // An Enabled without a value (VT_NULL) does not convert: nothing is
  // written or indicated.
  const ComPtr<IWbemClassObject> unset = instance("VELSYS_AOLEventConfiguration");
  set(unset.get(), "Name", cim::Value::fromString(WIDE("Case Open")));
  set(unset.get(), "Identifier", cim::Value::fromI4(1));
  // Clearing the recorded calls lets the checks below see only the second put's changes.
  agent.state().clearCalls();
  const ComPtr<RecordingSink> none = put(*provider, unset.get());
  EXPECT_EQ(none->results(), Results{WBEM_S_NO_ERROR});
  // When nothing is written the call still succeeds, but no instance is indicated back.
  EXPECT_TRUE(none->objects().empty());
  EXPECT_TRUE(agent.state().changes().empty());
}

TEST_F(AolprovTest, PutControlFunction) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_AOLControlFunctionConfiguration");
  set(object.get(), "Name", cim::Value::fromString(WIDE("Power Off")));
  set(object.get(), "Identifier", cim::Value::fromI4(101));
  set(object.get(), "Enabled", cim::Value::fromBool(true));
  EXPECT_EQ(put(*provider, object.get())->results(), Results{WBEM_S_NO_ERROR});
  EXPECT_EQ(agent.state().changes(), Strings{"SetControlFunctionEnabled 101 1"});
}

// A put that cannot write anything: no agent, an agent that is not ready,
// or keys that match no entry.
TEST_F(AolprovTest, PutThatWritesNothingIsNotFound) {
  // Each row describes one setup: whether the agent is installed, the text of its first identity
  // field, the class put, and the Identifier key. An identifier of 0 means no keys are set.
  const struct {
    const char* name;
    bool installed;
    const char* firstIdentity;
    const char* className;
    LONG identifier;
  } rows[] = {
      {"agent absent", false, "1", "VELSYS_Watchdog", 0},
      {"agent not ready", true, "0", "VELSYS_AlertOnLAN", 0},
      {"agent absent, list", false, "1", "VELSYS_AOLControlFunctionConfiguration", 100},
      {"no such event", true, "1", "VELSYS_AOLEventConfiguration", 99},
      {"no such function", true, "1", "VELSYS_AOLControlFunctionConfiguration", 99},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's flag is passed for both constructor arguments, so an absent agent is neither of
    // them.
    InstalledAgent agent(row.installed, row.installed);
    // Per the row names, a first identity of "0" leaves the installed agent not ready.
    agent.script([&](AgentScript& s) { s.identity[0] = row.firstIdentity; });
    auto provider = initialisedProvider();
    const ComPtr<IWbemClassObject> object = instance(row.className);
    set(object.get(), "Enabled", cim::Value::fromBool(false));
    // Only list classes receive keys. Identifier 99 matches no scripted event or function, while
    // 100 is used with an absent agent.
    if (row.identifier != 0) {
      set(object.get(), "Name", cim::Value::fromString(WIDE("Reboot")));
      set(object.get(), "Identifier", cim::Value::fromI4(row.identifier));
    }
    HRESULT hr = 0;
    const ComPtr<RecordingSink> sink = put(*provider, object.get(), &hr);
    // The call itself returns success; the not-found outcome reaches the caller only through the
    // sink's status.
    EXPECT_EQ(hr, WBEM_S_NO_ERROR);
    EXPECT_EQ(sink->results(), Results{wbem(WBEM_E_NOT_FOUND)});
    EXPECT_TRUE(sink->objects().empty());
    EXPECT_TRUE(agent.state().changes().empty());
  }
}

// An agent call failing during a put: the failing writer writes nothing,
// the others go on.
TEST_F(AolprovTest, PutGoesOnPastAFailingAgentCall) {
  InstalledAgent agent;
  // Scripting GetRetry to fail with E_FAIL makes the retry writer stop before writing.
  agent.script([](AgentScript& s) { s.failures["GetRetry"] = {E_FAIL, 0}; });
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> object = instance("VELSYS_AlertOnLAN");
  set(object.get(), "RetryCount", cim::Value::fromI2(4));
  set(object.get(), "Enabled", cim::Value::fromBool(false));
  const ComPtr<RecordingSink> sink = put(*provider, object.get());
  EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
  // The retry writer's failure does not change the put's status, and the Enabled writer still runs
  // after it.
  EXPECT_EQ(agent.state().changes(), Strings{"SetEnabled 0"});
}

}  // namespace
}  // namespace tessel::aolprov::testing
