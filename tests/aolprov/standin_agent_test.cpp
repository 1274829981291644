// The provider against the agent's stand-in, installed from its built
// module and made through COM as the real agent is: readiness, bad input
// that must reach no Set of the agent, and each agent call failing through
// the stand-in's injected failures.  What the stand-in cannot produce (null
// identity strings, flags other than 0 and 1, counted calls per object)
// stays with the fake agent of the other tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "standins/aolagent/agent_state.h"
#include "tests/aolprov/aolprov_fixture.h"
#include "tests/support/agent_stand_in.h"

namespace tessel::aolprov::testing {
namespace {

using Results = std::vector<HRESULT>;
using Strings = std::vector<std::string>;

class StandInProviderTest : public AolprovTest {
 protected:
  void SetUp() override {
    AolprovTest::SetUp();
    // If the base SetUp already failed fatally, nothing is installed.
    if (HasFatalFailure()) return;
    aolagent::resetAgentStore();
    ASSERT_EQ(aolagent::installAgent(test::agentModulePath()), S_OK);
  }
  void TearDown() override {
    // The callbacks the agent holds go first: they keep the server lock.
    ComPtr<IAgentControl> control;
    // The agent is made only to reach its control interface. If it cannot be made, the stop is
    // skipped and teardown goes on.
    if (SUCCEEDED(CoCreateInstance(CLSID_AlertOnLanAgent, nullptr, CLSCTX_INPROC_SERVER,
                                   interfaceId<IAgentControl>(), control.putVoid()))) {
      control->Stop();
      control->Resume();
    }
    // Released before the uninstall, so no reference into the agent remains when its module is
    // removed.
    control.reset();
    aolagent::uninstallAgent(test::agentModulePath());
    aolagent::resetAgentStore();
    AolprovTest::TearDown();
  }

  static void change(const std::function<void(aolagent::AgentState&)>& edit) {
    // The edit always answers true and ignores the strings argument.
    aolagent::changeAgentState([&](aolagent::AgentState& state, Strings&) {
      edit(state);
      return true;
    });
  }

  // The journal's lines that begin with `prefix`.
  static Strings journal(const std::string& prefix) {
    Strings lines;
    for (std::string& line : aolagent::readJournal()) {
      // rfind from position 0 is a starts-with test. Matching lines are moved out of the journal
      // copy.
      if (line.rfind(prefix, 0) == 0) lines.push_back(std::move(line));
    }
    return lines;
  }

  // The journal's calls that change the agent.
  static Strings changes() {
    Strings lines;
    // Lines are grouped by prefix rather than kept in journal order: all Set lines, then
    // ClearEvent, then RestoreDefaults. This file only compares the result against an empty list.
    for (const char* prefix : {"Set", "ClearEvent", "RestoreDefaults"}) {
      for (std::string& line : journal(prefix)) lines.push_back(std::move(line));
    }
    return lines;
  }

  // The state file's keys whose lines differ between `before` and now
  // ("retry-count", "event", ...), each once, in the file's order.
  static std::string changedSettings(const aolagent::AgentState& before) {
    const auto lines = [](const aolagent::AgentState& state) {
      std::vector<std::pair<std::string, std::string>> out;
      const std::string text = aolagent::toText(state);
      for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // Each line of the state text becomes a pair: its key (the text before the first '=') and
        // the whole line. A line without '=' is keyed on itself.
        const std::string line = text.substr(start, end - start);
        out.push_back({line.substr(0, line.find('=')), line});
        start = end + 1;
      }
      return out;
    };
    const auto old = lines(before);
    const auto now = lines(aolagent::readAgentState());
    std::string changed;
    // Lines are compared by position, so an inserted or removed line marks every later line
    // changed. A key changed on several lines, such as two event lines, is listed once.
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i < old.size() && old[i] == now[i]) continue;
      if (changed.find(now[i].first) == std::string::npos) {
        changed += (changed.empty() ? "" : ",") + now[i].first;
      }
    }
    return changed;
  }
};

// Readiness as the provider tests it, on what the stand-in reports: the
// watchdog (AgentAccess) and the event list (AgentEventAccess, with Check)
// come only from a ready agent; without the presence key nothing is made.
TEST_F(StandInProviderTest, Readiness) {
  // The status comes first and the result second; std::nullopt leaves the status out.
  const aolagent::InjectedFailure failing{5, static_cast<std::int32_t>(E_FAIL)};
  const aolagent::InjectedFailure failingWithStatus0{0, static_cast<std::int32_t>(E_FAIL)};
  const aolagent::InjectedFailure failingWithoutStatus{std::nullopt,
                                                       static_cast<std::int32_t>(E_FAIL)};
  // The rows show that readiness rests on the state status and the identity strings. A failing
  // GetAgentState with status 0 still counts as ready, but one with no status does not. The first
  // identity may carry a space and a 0x prefix. Every fourth identity tried here other than 0x7FFE
  // is refused. A failing Check still leaves the agent ready.
  const struct {
    const char* name;
    std::function<void()> setup;
    bool ready;
  } rows[] = {
      {"ready", [] {}, true},
      {"no presence key", [] { aolagent::removePresenceKey(); }, false},
      {"class not registered", [] { aolagent::removeClassKeys(); }, false},
      {"state status 4", [] { change([](auto& s) { s.stateStatus = 4; }); }, false},
      {"first identity 0x0", [] { change([](auto& s) { s.identities[0] = "0x0"; }); }, false},
      {"first identity not a number", [] { change([](auto& s) { s.identities[0] = "zz"; }); },
       false},
      {"first identity with space and prefix",
       [] { change([](auto& s) { s.identities[0] = " 0x1A"; }); }, true},
      {"fourth identity 0x7FFF", [] { change([](auto& s) { s.identities[3] = "0x7FFF"; }); },
       false},
      {"fourth identity 7fff", [] { change([](auto& s) { s.identities[3] = "7fff"; }); }, false},
      {"fourth identity 7FFF then text", [] { change([](auto& s) { s.identities[3] = "7FFFq"; }); },
       false},
      {"fourth identity 0x7FFE", [] { change([](auto& s) { s.identities[3] = "0x7FFE"; }); }, true},
      {"state call fails with status 0",
       [&] { change([&](auto& s) { s.failures["GetAgentState"] = failingWithStatus0; }); }, true},
      {"state call fails without status",
       [&] { change([&](auto& s) { s.failures["GetAgentState"] = failingWithoutStatus; }); },
       false},
      {"identity call fails",
       [&] { change([&](auto& s) { s.failures["GetIdentityStrings"] = failing; }); }, false},
      {"Check fails", [&] { change([&](auto& s) { s.failures["Check"] = failing; }); }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row reinstalls from a reset store, because an earlier row's setup may have removed the
    // presence key or the class keys.
    aolagent::resetAgentStore();
    ASSERT_EQ(aolagent::installAgent(test::agentModulePath()), S_OK);
    // Setup runs before the provider is made, so its initialisation already sees the changed
    // agent.
    row.setup();
    auto provider = initialisedProvider();
    const ComPtr<RecordingSink> watchdog = get(*provider, "VELSYS_Watchdog");
    EXPECT_EQ(watchdog->results(), Results{WBEM_S_NO_ERROR});
    EXPECT_EQ(watchdog->objects().size(), row.ready ? 1u : 0u);
    const ComPtr<RecordingSink> events = get(*provider, "VELSYS_AOLEventConfiguration");
    EXPECT_EQ(events->results(), Results{WBEM_S_NO_ERROR});
    EXPECT_EQ(events->objects().size(), row.ready ? 4u : 0u);
    if (std::string(row.name) == "no presence key" ||
        std::string(row.name) == "class not registered") {
      // Without the presence key or the class registration, no agent object is ever created.
      EXPECT_EQ(journal("create"), Strings{});
    } else {
      // The provider's link, the watchdog's access, the list's two.
      EXPECT_EQ(journal("create"),
                (Strings{"create IAgentConfig", "create IAgentNotify", "create IAgentConfig",
                         "create IAgentConfig", "create IAgentNotify"}));
    }
    // No readiness case, ready or not, calls anything that changes the agent.
    EXPECT_EQ(changes(), Strings{});
  }
}

// Bad input to each entry point: the exact return and sink calls, and not
// one call that changes the agent.
TEST_F(StandInProviderTest, BadInputReachesNoSet) {
  // Event 0 is activated so that a clear reaching the agent would have something to change, as the
  // "changed:event" row in EachAgentCallFailing shows.
  change([](aolagent::AgentState& s) { s.events[0].activated = true; });
  auto provider = initialisedProvider();
  IWbemServices* services = provider->services();
  const auto withValues = [&](const char* className,
                              std::vector<std::pair<const char*, cim::Value>> values) {
    ComPtr<IWbemClassObject> object = instance(className);
    for (auto& [name, value] : values) set(object.get(), name, value);
    return object;
  };
  struct Outcome {
    HRESULT returned;
    ComPtr<RecordingSink> sink;
  };
  // Each factory returns a callable that captures the provider by reference and its path, object
  // or method by value. Rows are built here and run only in the loop below.
  const auto getting = [&](const char* path) {
    return [&, path] {
      HRESULT hr = 0;
      ComPtr<RecordingSink> sink = get(*provider, path, &hr);
      return Outcome{hr, sink};
    };
  };
  const auto putting = [&](ComPtr<IWbemClassObject> object) {
    return [&, object] {
      HRESULT hr = 0;
      ComPtr<RecordingSink> sink = put(*provider, object.get(), &hr);
      return Outcome{hr, sink};
    };
  };
  const auto calling = [&](const char* path, const char* method) {
    return [&, path, method] {
      HRESULT hr = 0;
      ComPtr<RecordingSink> sink = exec(*provider, path, method, &hr);
      return Outcome{hr, sink};
    };
  };
  const auto nullSink = [&](std::function<HRESULT(IWbemObjectSink*)> call) {
    // The fresh sink is never given to the call, so such rows expect no statuses and no objects
    // from it.
    return [call] { return Outcome{call(nullptr), ComPtr<RecordingSink>(new RecordingSink())}; };
  };
  const UniqueBstr watchdogPath = bstr("VELSYS_Watchdog");
  const UniqueBstr clearName = bstr("clear");
  const ComPtr<IWbemClassObject> watchdog = instance("VELSYS_Watchdog");
  // Bad input ends in one of three ways: refused by the return with the sink untouched, refused
  // through the sink with success returned, or accepted with nothing to change. An event put whose
  // keys match no event answers WBEM_E_NOT_FOUND. AlertOnLAN puts with only null values, or with a
  // destination whose port 70000 is beyond 16 bits, succeed with one object and no Set.
  const struct {
    const char* name;
    std::function<Outcome()> request;
    HRESULT returned;
    Results statuses;
    std::size_t objects;
  } rows[] = {
      {"get, null sink",
       nullSink([&](IWbemObjectSink* s) {
         return services->GetObjectAsync(watchdogPath.get(), 0, nullptr, s);
       }),
       wbem(WBEM_E_INVALID_PARAMETER),
       {},
       0},
      {"get, malformed path", getting("1bad.Name=\"x\""), wbem(WBEM_E_INVALID_OBJECT_PATH), {}, 0},
      {"get, unknown class", getting("VELSYS_Unknown"), wbem(WBEM_E_FAILED), {}, 0},
      {"get, class not served",
       getting("VELSYS_GenericEvent"),
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_INVALID_CLASS)},
       0},
      {"get, keys matching no event",
       getting("VELSYS_AOLEventConfiguration.Name=\"Chassis Intrusion\",Identifier=2"),
       WBEM_S_NO_ERROR,
       {WBEM_S_NO_ERROR},
       0},
      {"put, null instance",
       [&] {
         ComPtr<RecordingSink> sink(new RecordingSink());
         return Outcome{services->PutInstanceAsync(nullptr, 0, nullptr, sink.get()), sink};
       },
       wbem(WBEM_E_INVALID_PARAMETER),
       {},
       0},
      {"put, null sink",
       nullSink([&](IWbemObjectSink* s) {
         return services->PutInstanceAsync(watchdog.get(), 0, nullptr, s);
       }),
       wbem(WBEM_E_INVALID_PARAMETER),
       {},
       0},
      {"put, class not served",
       putting(instance("VELSYS_TesselEventConsumer")),
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_INVALID_CLASS)},
       0},
      {"put, keys matching no event",
       putting(withValues("VELSYS_AOLEventConfiguration",
                          {{"Name", cim::Value::fromString(WIDE("Nothing"))},
                           {"Identifier", cim::Value::fromI4(1)},
                           {"Enabled", cim::Value::fromBool(false)}})),
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_NOT_FOUND)},
       0},
      {"put, values that convert to nothing",
       putting(withValues("VELSYS_AlertOnLAN", {{"AlertDestinationAddress", cim::Value::null()},
                                                {"RetryCount", cim::Value::null()},
                                                {"Enabled", cim::Value::null()},
                                                {"HeartbeatInterval", cim::Value::null()}})),
       WBEM_S_NO_ERROR,
       {WBEM_S_NO_ERROR},
       1},
      {"put, destination without a port",
       putting(withValues("VELSYS_AlertOnLAN",
                          {{"AlertDestinationAddress", cim::Value::fromString(WIDE("h:70000"))}})),
       WBEM_S_NO_ERROR,
       {WBEM_S_NO_ERROR},
       1},
      {"call, null method",
       [&] {
         ComPtr<RecordingSink> sink(new RecordingSink());
         return Outcome{services->ExecMethodAsync(watchdogPath.get(), nullptr, 0, nullptr, nullptr,
                                                  sink.get()),
                        sink};
       },
       wbem(WBEM_E_INVALID_PARAMETER),
       {},
       0},
      {"call, null sink",
       nullSink([&](IWbemObjectSink* s) {
         return services->ExecMethodAsync(watchdogPath.get(), clearName.get(), 0, nullptr, nullptr,
                                          s);
       }),
       wbem(WBEM_E_INVALID_PARAMETER),
       {},
       0},
      {"call, malformed path", calling("1bad", "clear"), wbem(WBEM_E_INVALID_OBJECT_PATH), {}, 0},
      {"call, another class",
       calling("VELSYS_Watchdog", "clear"),
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_INVALID_CLASS)},
       0},
      {"call, another method",
       calling("VELSYS_AOLEventConfiguration.Name=\"Chassis Intrusion\",Identifier=1", "reset"),
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_METHOD_NOT_IMPLEMENTED)},
       0},
      {"call, keys matching no event",
       calling("VELSYS_AOLEventConfiguration.Name=\"Chassis Intrusion\",Identifier=7", "clear"),
       WBEM_S_NO_ERROR,
       {WBEM_S_NO_ERROR},
       1},
      {"call, no keys",
       calling("VELSYS_AOLEventConfiguration", "clear"),
       WBEM_S_NO_ERROR,
       {WBEM_S_NO_ERROR},
       1},
  };
  // For calls, a null argument is refused before the class is looked at: a null method on the
  // Watchdog path still answers invalid parameter. A clear whose keys match no event, or that has
  // no keys, succeeds with one output object and no ClearEvent.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = row.request();
    EXPECT_EQ(outcome.returned, row.returned);
    EXPECT_EQ(outcome.sink->results(), row.statuses);
    EXPECT_EQ(outcome.sink->objects().size(), row.objects);
    // The journal is not reset between rows, so this check after each row covers every request
    // made so far.
    EXPECT_EQ(changes(), Strings{});
  }
  // providerProtocolFaults must stay 0 over all rows.
  EXPECT_EQ(manager_.providerProtocolFaults(), 0u);
}

// Each agent operation the provider calls, failing through the stand-in
// (result E_FAIL, status 5): what the request delivers and which of the
// agent's settings changed.  Reads of a failing Get are 0 or false, writers
// after a failing Get write nothing, a failing Set changes nothing, and the
// request still ends once, with success unless nothing could be written.
TEST_F(StandInProviderTest, EachAgentCallFailing) {
  enum class Request {
    GetAol,
    GetWatchdog,
    Events,
    Functions,
    PutAol,
    PutWatchdog,
    PutEvent,
    PutFunction,
    Clear
  };
  // The rows show several rules. A failing Get reads back 0, false or an empty string. In a put, a
  // failing Get or Set drops only its own setting while the others are still written. A failing
  // walk keeps the items read before it: none after GetFirstEvent, one after GetNextEvent. A put
  // fails as a whole only when readiness or the first list call fails.
  const struct {
    const char* failing;  // null: nothing fails
    Request request;
    const char* property;  // shown from the first object delivered
    std::string expected;  // "<objects> <status> <property> changed:<settings>"
  } rows[] = {
      {nullptr, Request::PutAol, nullptr, "1 0 changed:heartbeat,retry-count,destination"},
      {nullptr, Request::Clear, "ReturnValue", "1 0 BOOL:false changed:event"},
      {"GetAgentState", Request::GetWatchdog, nullptr, "0 0 changed:"},
      {"GetAgentState", Request::PutAol, nullptr, "0 80041002 changed:"},
      {"GetIdentityStrings", Request::PutWatchdog, nullptr, "0 80041002 changed:"},
      {"Check", Request::Events, nullptr, "4 0 changed:"},
      {"GetEnabled", Request::GetAol, "Enabled", "1 0 BOOL:false changed:"},
      {"GetRetry", Request::GetAol, "RetryCount", "1 0 I2:0 changed:"},
      {"GetEventPolling", Request::GetAol, "EventPollInterval", "1 0 I4:0 changed:"},
      {"GetHeartbeat", Request::GetAol, "HeartbeatInterval", "1 0 I4:0 changed:"},
      {"GetAlertDestination", Request::GetAol, "AlertDestinationAddress", "1 0 BSTR: changed:"},
      {"GetWatchdog", Request::GetWatchdog, "TimeoutInterval", "1 0 I4:0 changed:"},
      {"GetFirstEvent", Request::Events, nullptr, "0 0 changed:"},
      {"GetNextEvent", Request::Events, nullptr, "1 0 changed:"},
      {"GetEventState", Request::Events, "Activated", "4 0 BOOL:false changed:"},
      {"GetFirstControlFunction", Request::Functions, nullptr, "0 0 changed:"},
      {"GetNextControlFunction", Request::Functions, nullptr, "1 0 changed:"},
      {"GetRetry", Request::PutAol, nullptr, "1 0 changed:heartbeat,destination"},
      {"SetRetry", Request::PutAol, nullptr, "1 0 changed:heartbeat,destination"},
      {"GetHeartbeat", Request::PutAol, nullptr, "1 0 changed:retry-count,destination"},
      {"SetHeartbeat", Request::PutAol, nullptr, "1 0 changed:retry-count,destination"},
      {"GetAlertDestination", Request::PutAol, nullptr, "1 0 changed:heartbeat,retry-count"},
      {"SetAlertDestination", Request::PutAol, nullptr, "1 0 changed:heartbeat,retry-count"},
      {"GetWatchdog", Request::PutWatchdog, nullptr, "1 0 changed:"},
      {"SetWatchdog", Request::PutWatchdog, nullptr, "1 0 changed:"},
      {"GetFirstEvent", Request::PutEvent, nullptr, "0 80041002 changed:"},
      {"SetEventEnabled", Request::PutEvent, nullptr, "1 0 changed:"},
      {"GetFirstControlFunction", Request::PutFunction, nullptr, "0 80041002 changed:"},
      {"SetControlFunctionEnabled", Request::PutFunction, nullptr, "1 0 changed:"},
      {"ClearEvent", Request::Clear, "ReturnValue", "1 0 BOOL:true changed:"},
      {"GetEventState", Request::Clear, "ReturnValue", "1 0 BOOL:false changed:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing == nullptr ? "nothing fails" : row.failing);
    // A fresh store for each row, so one row's injected failure does not reach the next.
    aolagent::resetAgentStore();
    change([&](aolagent::AgentState& s) {
      s.events[0].activated = true;  // "Chassis Intrusion", 1
      if (row.failing != nullptr) s.failures[row.failing] = {5, static_cast<std::int32_t>(E_FAIL)};
    });
    // Taken after the edit, so the edit itself is not counted as a change.
    const aolagent::AgentState before = aolagent::readAgentState();
    // The provider is made after the failure is injected, so its initialisation faces the failing
    // agent too.
    auto provider = initialisedProvider();
    ComPtr<RecordingSink> sink;
    // putWith sets only the named properties on a fresh instance, matching the destination,
    // retry-count and heartbeat settings the first row shows changing.
    const auto putWith = [&](const char* className,
                             std::vector<std::pair<const char*, cim::Value>> values) {
      const ComPtr<IWbemClassObject> object = instance(className);
      for (auto& [name, value] : values) set(object.get(), name, value);
      return put(*provider, object.get());
    };
    switch (row.request) {
      case Request::GetAol:
        sink = get(*provider, "VELSYS_AlertOnLAN");
        break;
      case Request::GetWatchdog:
        sink = get(*provider, "VELSYS_Watchdog");
        break;
      case Request::Events:
        sink = get(*provider, "VELSYS_AOLEventConfiguration");
        break;
      case Request::Functions:
        sink = get(*provider, "VELSYS_AOLControlFunctionConfiguration");
        break;
      case Request::PutAol:
        sink = putWith("VELSYS_AlertOnLAN",
                       {{"AlertDestinationAddress", cim::Value::fromString(WIDE("10.1.1.1:99"))},
                        {"RetryCount", cim::Value::fromI2(7)},
                        {"HeartbeatEnabled", cim::Value::fromBool(false)}});
        break;
      case Request::PutWatchdog:
        sink = putWith("VELSYS_Watchdog", {{"Enabled", cim::Value::fromBool(true)},
                                           {"TimeoutInterval", cim::Value::fromI4(100)}});
        break;
      case Request::PutEvent:
        sink = putWith("VELSYS_AOLEventConfiguration",
                       {{"Name", cim::Value::fromString(WIDE("Chassis Intrusion"))},
                        {"Identifier", cim::Value::fromI4(1)},
                        {"Enabled", cim::Value::fromBool(false)}});
        break;
      case Request::PutFunction:
        sink = putWith("VELSYS_AOLControlFunctionConfiguration",
                       {{"Name", cim::Value::fromString(WIDE("Remote Reset"))},
                        {"Identifier", cim::Value::fromI4(2)},
                        {"Enabled", cim::Value::fromBool(true)}});
        break;
      case Request::Clear:
        sink =
            exec(*provider, "VELSYS_AOLEventConfiguration.Name=\"Chassis Intrusion\",Identifier=1",
                 "clear");
        break;
    }
    const auto objects = sink->objects();
    const Results results = sink->results();
    // Every request must end with exactly one status; ASSERT also guards results[0] below.
    ASSERT_EQ(results.size(), 1u);
    char status[16];
    // %X prints the status as unpadded upper-case hex, so success reads "0".
    std::snprintf(status, sizeof status, "%X", static_cast<unsigned>(results[0]));
    std::string outcome = std::to_string(objects.size()) + " " + status + " ";
    // A property is shown only when the row names one and at least one object came back.
    if (row.property != nullptr && !objects.empty()) {
      outcome += shown(objects[0].get(), row.property) + " ";
    }
    // For the first row this yields "1 0 changed:heartbeat,retry-count,destination", with the keys
    // in the state file's order.
    outcome += "changed:" + changedSettings(before);
    EXPECT_EQ(outcome, row.expected);
  }
  EXPECT_EQ(manager_.providerProtocolFaults(), 0u);
}

// The agent calls back the provider it holds, from its own thread; a null
// detail is refused, and the provider's sink gets one event per code 3.
TEST_F(StandInProviderTest, TetherThroughTheAgent) {
  auto provider = initialisedProvider();
  ComPtr<RecordingSink> events(new RecordingSink());
  ASSERT_EQ(provider->events()->ProvideEvents(events.get(), 0), WBEM_S_NO_ERROR);
  ComPtr<IAgentControl> control;
  ASSERT_EQ(CoCreateInstance(CLSID_AlertOnLanAgent, nullptr, CLSCTX_INPROC_SERVER,
                             interfaceId<IAgentControl>(), control.putVoid()),
            S_OK);
  LONG held = 0;
  // The agent takes the callback on its own thread, so this polls up to 1000 times at 5 ms (about
  // five seconds) until it holds one sink.
  for (int i = 0; i < 1000 && held == 0; ++i) {
    control->CountSinks(&held);
    if (held == 0) Sleep(5);
  }
  ASSERT_EQ(held, 1);
  const UniqueBstr detail = bstr("tether");
  // Events accumulate across rows. Code 3 delivers the first event; code 18 with a null detail is
  // refused and adds none; code 5 adds none; code 18 with a detail adds the second.
  const struct {
    LONG code;
    BSTR detail;
    std::size_t events;
    const char* answer;
  } rows[] = {{3, detail.get(), 1, "0x00000000"},
              {18, nullptr, 1, "0x80004005"},
              {5, detail.get(), 1, "0x00000000"},
              {18, detail.get(), 2, "0x00000000"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    LONG delivered = 0;
    // delivered counts the callbacks the agent reached: one each time, even when the provider
    // refuses.
    ASSERT_EQ(control->Notify(row.code, row.detail, &delivered), S_OK);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(events->objects().size(), row.events);
    // The journal keeps every callback, so the last line for this code is the one from this row.
    // Its text after "-> " is the provider's answer.
    const Strings callbacks = journal("callback OnAgentEvent code=" + std::to_string(row.code));
    ASSERT_FALSE(callbacks.empty());
    EXPECT_NE(callbacks.back().find(std::string("-> ") + row.answer), std::string::npos)
        << callbacks.back();
  }
  // The second event, from code 18, carries severity 0.
  EXPECT_EQ(shown(events->objects()[1].get(), "Severity"), "I2:0");
}

}  // namespace
}  // namespace tessel::aolprov::testing
