// The agent access objects against the fake agent made through COM:
// readiness, readers, the writers' companion arguments and clamping, the
// alert destination text and the entry lists.
#include "aolprov/agent_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "aolprov/agent_event_access.h"
#include "aolprov/alert_destination.h"
#include "aolprov/unsigned_text.h"
#include "tests/aolprov/fake_agent.h"
#include "tests/support/machine_prefix.h"

namespace tessel::aolprov::testing {
namespace {

using Strings = std::vector<std::string>;

// Each test joins the multithreaded apartment in SetUp and leaves it in TearDown, so the fake
// agent can be made through COM; prefix_ is held for the whole test.
class AgentAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
  test::MachinePrefix prefix_;
};

// A plain test without the fixture: readUnsigned needs no apartment. The rows expect leading
// blanks and a sign to be skipped, "0x" to be taken only in base 16, reading to stop at the first
// non-digit, overflow and "-1" to give 0xFFFFFFFF, and text without digits to give 0. For example,
// "0x10" in base 10 stops at the 'x' and reads 0.
TEST(UnsignedText, ReadsAsWcstoulDoes) {
  const struct {
    const char* text;
    int base;
    ULONG expected;
  } rows[] = {
      {"1A", 16, 0x1A},
      {"  0x7fff", 16, 0x7FFF},
      {"0X7FFFzz", 16, 0x7FFF},
      {"\t+12", 16, 0x12},
      {"-1", 16, 0xFFFFFFFF},
      {"0x", 16, 0},
      {"zz", 16, 0},
      {"", 16, 0},
      {"123456789", 16, 0xFFFFFFFF},
      {"65535", 10, 65535},
      {"12ab", 10, 12},
      {"0x10", 10, 0},
  };
  for (const auto& row : rows) {
    // The row's text goes into the failure message, so a failing row names itself.
    EXPECT_EQ(readUnsigned(utf8ToWide(row.text).c_str(), row.base), row.expected) << row.text;
  }
  // A null pointer reads as 0 rather than failing.
  EXPECT_EQ(readUnsigned(nullptr, 16), 0u);
}

// Readiness with identity strings the agent reports as null BSTRs, which
// read as 0 (the stand-in reports text; its readiness table is in
// standin_agent_test.cpp).
TEST_F(AgentAccessTest, ReadinessWithNullIdentityStrings) {
  // Only identity strings 0 and 3 are scripted: a null first string makes the agent not ready,
  // while a null fourth one still leaves it ready.
  const struct {
    const char* name;
    std::optional<std::string> first;
    std::optional<std::string> fourth;
    bool ready;
  } rows[] = {
      {"first null", std::nullopt, "0", false},
      {"fourth null", "1", std::nullopt, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InstalledAgent agent;
    agent.script([&](AgentScript& s) {
      s.identity[0] = row.first;
      s.identity[3] = row.fourth;
    });
    // Both access objects must agree on readiness for the same agent.
    EXPECT_EQ(AgentAccess().isReady(), row.ready);
    EXPECT_EQ(AgentEventAccess().isReady(), row.ready);
  }
}

// The counts add up over the test: AgentAccess makes one config object, and AgentEventAccess makes
// one config object and one notify object.
TEST_F(AgentAccessTest, ObjectsMadePerInterface) {
  InstalledAgent agent;
  { AgentAccess access; }
  EXPECT_EQ(agent.state().configObjects, 1);
  EXPECT_EQ(agent.state().notifyObjects, 0);
  { AgentEventAccess access; }
  EXPECT_EQ(agent.state().configObjects, 2);
  EXPECT_EQ(agent.state().notifyObjects, 1);
}

TEST_F(AgentAccessTest, ReadersTakeOneOutputEach) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.enabled = 2;  // a flag reads true only as 1
    s.autoClear = 1;
    s.watchdogEnabled = 1;
    s.heartbeatEnabled = 0;
  });
  const AgentAccess access;
  // Calls made while constructing are dropped, so the count of 16 below covers the readers alone.
  // There are 16 readers, so even readers served by one agent method each call the agent anew.
  agent.state().clearCalls();
  EXPECT_FALSE(access.agentEnabled());
  EXPECT_EQ(access.retryCount(), 3u);
  EXPECT_EQ(access.retryInterval(), 5u);
  EXPECT_EQ(access.eventPollInterval(), 20u);
  EXPECT_EQ(access.eventPollMinimum(), 5u);
  EXPECT_EQ(access.eventPollMaximum(), 120u);
  EXPECT_TRUE(access.eventAutoClear());
  EXPECT_FALSE(access.heartbeatEnabled());
  EXPECT_EQ(access.heartbeatInterval(), 30u);
  EXPECT_EQ(access.heartbeatMinimum(), 10u);
  EXPECT_EQ(access.heartbeatMaximum(), 300u);
  EXPECT_TRUE(access.watchdogEnabled());
  EXPECT_EQ(access.watchdogTimeout(), 60u);
  EXPECT_EQ(access.watchdogMinimum(), 10u);
  EXPECT_EQ(access.watchdogMaximum(), 600u);
  EXPECT_EQ(wideToUtf8(access.alertDestination()), "10.0.0.9:162");
  EXPECT_EQ(agent.state().calls.size(), 16u) << "one agent call per reader";
}

// {E_FAIL, 0} scripts a failed call, and {S_OK, 9} a successful call that reports status 9; each
// makes the reader answer 0, false or empty.
TEST_F(AgentAccessTest, ReadersOfAFailingOrAbsentAgentAnswerNothing) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.failures["GetRetry"] = {E_FAIL, 0};
    s.failures["GetWatchdog"] = {S_OK, 9};
    s.failures["GetAlertDestination"] = {S_OK, 9};
  });
  const AgentAccess access;
  EXPECT_EQ(access.retryCount(), 0u);
  EXPECT_FALSE(access.watchdogEnabled());
  EXPECT_EQ(access.watchdogMaximum(), 0u);
  EXPECT_TRUE(access.alertDestination().empty());

  // An access built on a null agent pointer must not crash: readers answer nothing, writers do
  // nothing, and the list reader returns false after emptying the list it was given.
  const AgentAccess absent{ComPtr<IAgentConfig>()};
  EXPECT_FALSE(absent.isReady());
  EXPECT_EQ(absent.heartbeatInterval(), 0u);
  EXPECT_TRUE(absent.alertDestination().empty());
  absent.writeRetryCount(5);
  ControlFunctionList list{{WIDE("x"), 1, true}};
  EXPECT_FALSE(absent.readControlFunctions(list));
  EXPECT_TRUE(list.empty());
}

using ValueWriter = void (AgentAccess::*)(ULONG) const noexcept;

// Value writers: no call for the current value, else the clamped value with
// the companion argument just read.
TEST_F(AgentAccessTest, ValueWriters) {
  // The retry count is clamped to 1..10, so 0 gives 1, 50 gives 10, and 0xFFFFFFFF is read
  // unsigned and also gives 10. The retry interval is capped at 60 and the poll interval kept at
  // least 5. Each Set call also sends its companions as just read: for example, SetWatchdog gets
  // the enabled flag 0 and the extra value 7 unchanged.
  const struct {
    const char* name;
    ValueWriter writer;
    ULONG value;
    Strings expected;
  } rows[] = {
      {"retry count below the minimum", &AgentAccess::writeRetryCount, 0, {"SetRetry 1 5"}},
      {"retry count above the maximum", &AgentAccess::writeRetryCount, 50, {"SetRetry 10 5"}},
      {"retry count at the maximum", &AgentAccess::writeRetryCount, 10, {"SetRetry 10 5"}},
      {"retry count in range", &AgentAccess::writeRetryCount, 7, {"SetRetry 7 5"}},
      {"retry count unchanged", &AgentAccess::writeRetryCount, 3, {}},
      {"retry count -1 is unsigned", &AgentAccess::writeRetryCount, 0xFFFFFFFF, {"SetRetry 10 5"}},
      {"retry interval", &AgentAccess::writeRetryInterval, 100, {"SetRetry 3 60"}},
      {"retry interval unchanged", &AgentAccess::writeRetryInterval, 5, {}},
      {"poll interval", &AgentAccess::writeEventPollInterval, 1, {"SetEventPolling 5 0"}},
      {"heartbeat interval", &AgentAccess::writeHeartbeatInterval, 1000, {"SetHeartbeat 1 300"}},
      {"watchdog timeout keeps extra",
       &AgentAccess::writeWatchdogTimeout,
       5,
       {"SetWatchdog 0 10 7"}},
      {"watchdog timeout unchanged", &AgentAccess::writeWatchdogTimeout, 60, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh agent for each row, so no earlier write shows in this row's changes.
    InstalledAgent agent;
    (AgentAccess().*row.writer)(row.value);
    EXPECT_EQ(agent.state().changes(), row.expected);
  }
}

// The check against the current value uses the requested value, not the clamped one: 9999 differs
// from 600, so a call is made even though it clamps to the same 600.
TEST_F(AgentAccessTest, ValueAboveTheMaximumIsSetEvenWhenTheAgentIsAtItsMaximum) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) { s.watchdogTimeout = 600; });
  AgentAccess().writeWatchdogTimeout(9999);
  EXPECT_EQ(agent.state().changes(), Strings{"SetWatchdog 0 600 7"});
}

using FlagWriter = void (AgentAccess::*)(bool) const noexcept;

// A flag writer resends the paired value it just read: 20 for polling and 30 for heartbeat.
// Turning the watchdog on sends 60 with an extra value of 1, where the timeout writer kept 7.
TEST_F(AgentAccessTest, FlagWriters) {
  const struct {
    const char* name;
    FlagWriter writer;
    bool value;
    Strings expected;
  } rows[] = {
      {"agent off", &AgentAccess::writeAgentEnabled, false, {"SetEnabled 0"}},
      {"agent on already", &AgentAccess::writeAgentEnabled, true, {}},
      {"auto-clear keeps the interval",
       &AgentAccess::writeEventAutoClear,
       true,
       {"SetEventPolling 20 1"}},
      {"heartbeat keeps the interval",
       &AgentAccess::writeHeartbeatEnabled,
       false,
       {"SetHeartbeat 0 30"}},
      {"watchdog sends extra value 1",
       &AgentAccess::writeWatchdogEnabled,
       true,
       {"SetWatchdog 1 60 1"}},
      {"watchdog off already", &AgentAccess::writeWatchdogEnabled, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InstalledAgent agent;
    (AgentAccess().*row.writer)(row.value);
    EXPECT_EQ(agent.state().changes(), row.expected);
  }
}

// For the unchanged check any non-zero flag counts as on, although the reader answers true only
// for 1.
TEST_F(AgentAccessTest, NonZeroFlagCountsAsOn) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) { s.enabled = 5; });
  AgentAccess().writeAgentEnabled(true);
  EXPECT_TRUE(agent.state().changes().empty());
}

// Every writer leaves the agent alone when its read fails or reports a
// status, the watchdog's flag writer included: it would otherwise send a
// timeout of 0.
TEST_F(AgentAccessTest, WritersDoNothingAfterAFailedRead) {
  // Each row pairs an agent read with a writer that depends on it; several writers share one read.
  const struct {
    const char* read;
    void (*write)(const AgentAccess&);
  } rows[] = {
      {"GetEnabled", [](const AgentAccess& a) { a.writeAgentEnabled(false); }},
      {"GetEventPolling", [](const AgentAccess& a) { a.writeEventAutoClear(true); }},
      {"GetEventPolling", [](const AgentAccess& a) { a.writeEventPollInterval(50); }},
      {"GetHeartbeat", [](const AgentAccess& a) { a.writeHeartbeatEnabled(false); }},
      {"GetHeartbeat", [](const AgentAccess& a) { a.writeHeartbeatInterval(50); }},
      {"GetWatchdog", [](const AgentAccess& a) { a.writeWatchdogEnabled(true); }},
      {"GetWatchdog", [](const AgentAccess& a) { a.writeWatchdogTimeout(50); }},
      {"GetRetry", [](const AgentAccess& a) { a.writeRetryCount(5); }},
      {"GetRetry", [](const AgentAccess& a) { a.writeRetryInterval(50); }},
  };
  // Both kinds of failure are tried: a failed call, and a successful call that reports status 3.
  for (const Failure failure : {Failure{E_FAIL, 0}, Failure{S_OK, 3}}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.read) + " status " + std::to_string(failure.status));
      InstalledAgent agent;
      agent.script([&](AgentScript& s) { s.failures[row.read] = failure; });
      row.write(AgentAccess());
      EXPECT_TRUE(agent.state().changes().empty());
    }
  }
}

TEST_F(AgentAccessTest, DestinationTexts) {
  EXPECT_EQ(wideToUtf8(formatDestination(WIDE("host"), 65535)), "host:65535");
  const struct {
    const char* text;
    Strings expected;
  } rows[] = {
      {"10.0.0.9:162", {}},
      {"10.0.0.9:163", {"SetAlertDestination 10.0.0.9 163"}},
      {"10.0.0.10:162", {"SetAlertDestination 10.0.0.10 162"}},
      {"Host.Example:162", {}},  // the agent's address differs only in case
      {"h:80:90", {"SetAlertDestination h 80"}},
      {"h:65535", {"SetAlertDestination h 65535"}},
      {"h:70000", {}},
      {"h:x", {}},
      {"h: 80", {}},
      {"h:", {}},
      {"h", {}},
      {"", {}},
      {":80", {"SetAlertDestination  80"}},  // an empty address is the caller's choice
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    InstalledAgent agent;
    // Only the "Host" row scripts a lower-case agent address, to show that addresses are compared
    // without regard to case.
    if (std::string(row.text).rfind("Host", 0) == 0) {
      agent.script([](AgentScript& s) { s.address = "host.example"; });
    }
    AgentAccess().writeAlertDestination(utf8ToWide(row.text));
    EXPECT_EQ(agent.state().changes(), row.expected);
  }
}

// A read that succeeds but reports a status still leads to a write, even of the same destination;
// only a failed read call stops it.
TEST_F(AgentAccessTest, DestinationWriterIgnoresTheReadStatusButNotAFailedCall) {
  {
    InstalledAgent agent;
    agent.script([](AgentScript& s) { s.failures["GetAlertDestination"] = {S_OK, 3}; });
    AgentAccess().writeAlertDestination(WIDE("10.0.0.9:162"));
    EXPECT_EQ(agent.state().changes(), Strings{"SetAlertDestination 10.0.0.9 162"});
  }
  {
    InstalledAgent agent;
    agent.script([](AgentScript& s) { s.failures["GetAlertDestination"] = {E_FAIL, 0}; });
    AgentAccess().writeAlertDestination(WIDE("other:1"));
    EXPECT_TRUE(agent.state().changes().empty());
  }
}

// Event rows are identifier, name, enabled, activated. Names lose their outer blanks but keep the
// inner ones, and the empty name still yields an entry.
TEST_F(AgentAccessTest, EventListTrimsNamesAndReadsActivatedFromOneLocation) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.events = {{1, "  Case  Open  ", 1, 0}, {7, "Link", 0, 1}, {3, "", 1, 1}};
  });
  const AgentEventAccess access;
  EventConfigList list;
  ASSERT_TRUE(access.readEventConfigs(list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(wideToUtf8(list[0].name), "Case  Open");
  EXPECT_EQ(list[0].identifier, 1);
  EXPECT_TRUE(list[0].enabled);
  EXPECT_FALSE(list[0].activated) << "the enabled flag written first must not show";
  EXPECT_EQ(wideToUtf8(list[1].name), "Link");
  EXPECT_FALSE(list[1].enabled);
  EXPECT_TRUE(list[1].activated);
  EXPECT_EQ(list[2].identifier, 3);
}

// A failed call ends a list without failing the reader: the first event is kept, and the control
// functions come out empty, yet both readers return true.
TEST_F(AgentAccessTest, ListsEndAtAFailedCall) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.failures["GetNextEvent"] = {E_FAIL, 0};
    s.failures["GetFirstControlFunction"] = {E_FAIL, 0};
  });
  EventConfigList events;
  EXPECT_TRUE(AgentEventAccess().readEventConfigs(events));
  EXPECT_EQ(events.size(), 1u);
  ControlFunctionList functions;
  EXPECT_TRUE(AgentAccess().readControlFunctions(functions));
  EXPECT_TRUE(functions.empty());
}

// The default agent has two control functions, Reboot (100, enabled) and Power Off (disabled).
TEST_F(AgentAccessTest, ControlFunctionList) {
  InstalledAgent agent;
  ControlFunctionList list;
  ASSERT_TRUE(AgentAccess().readControlFunctions(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(wideToUtf8(list[0].name), "Reboot");
  EXPECT_EQ(list[0].identifier, 100);
  EXPECT_TRUE(list[0].enabled);
  EXPECT_EQ(wideToUtf8(list[1].name), "Power Off");
  EXPECT_FALSE(list[1].enabled);
}

// Applying writes only the entries handed in, by identifier, and only where
// the agent's flag differs.
TEST_F(AgentAccessTest, ApplyWritesTheGivenEntriesOnly) {
  // Entries are matched by identifier, not by name; of those handed in, only identifiers 7 and 101
  // lead to a call.
  InstalledAgent agent;
  const AgentEventAccess events;
  events.applyEventEnabled({{WIDE("Link Lost"), 7, true, false}, {WIDE("x"), 1, true, false}});
  const AgentAccess functions;
  functions.applyControlFunctionEnabled({{WIDE("Power Off"), 101, true}, {WIDE("none"), 5, true}});
  EXPECT_EQ(agent.state().changes(),
            (Strings{"SetEventEnabled 7 1", "SetControlFunctionEnabled 101 1"}));
}

// The fifth field of event 3 is scripted true; clearing that event leaves it activated.
TEST_F(AgentAccessTest, ClearEvent) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) {
    s.events = {{1, "a", 1, 0}, {2, "b", 1, 1}, {3, "c", 1, 1, true}};
  });
  const AgentEventAccess access;
  EventConfigList list;
  access.readEventConfigs(list);
  // Calls from the read are dropped, so only clearEvent's calls are compared.
  agent.state().clearCalls();
  access.clearEvent(list[0]);
  EXPECT_TRUE(agent.state().calls.empty()) << "an event that is not activated is left alone";
  access.clearEvent(list[1]);
  EXPECT_FALSE(list[1].activated);
  access.clearEvent(list[2]);
  EXPECT_TRUE(list[2].activated);
  // clearEvent sends ClearEvent and then reads the state back, and the entry's activated flag
  // comes from that read; the entry's name is left as it was.
  EXPECT_EQ(agent.state().calls,
            (Strings{"ClearEvent 2", "GetEventState 2", "ClearEvent 3", "GetEventState 3"}));
  EXPECT_EQ(wideToUtf8(list[2].name), "c");
}

}  // namespace
}  // namespace tessel::aolprov::testing
