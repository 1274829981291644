// The agent stand-in through COM, as the provider meets it: created by
// class and context 21 from the registry, outputs only with status 0,
// enumerations ending with a non-zero status, Sets acting at once, the
// event state's activated flag written last, failures injected per
// operation, the journal, the installation states, and callbacks from the
// agent's own thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/bstr_holder.h"
#include "tests/support/agent_stand_in.h"

namespace {

using tessel::ComPtr;
using tessel::test::AgentStandInTest;
using tessel::test::RecordingSink;
namespace agent = tessel::aolagent;

// Every status is set to kPreset before a call, so a status still equal to it afterwards shows
// that the call wrote no status at all.
constexpr LONG kPreset = tessel::aolprov::kStatusPreset;
// Outputs are filled with kPoison before a call, so an output the call must leave alone can be
// told apart from one it wrote.
constexpr ULONG kPoison = 0xdeadbeef;

class AgentTest : public AgentStandInTest {
 protected:
  void SetUp() override {
    AgentStandInTest::SetUp();
    // Creating an object after the base setup has already failed fatally would only add noise, so
    // SetUp stops there; otherwise each test starts with one IAgentConfig, which the journal
    // records as its first creation.
    if (HasFatalFailure()) return;
    config_ = create<IAgentConfig>();
    ASSERT_TRUE(config_);
  }

  // Takes ownership of the BSTR and frees it after converting it to UTF-8; a null BSTR becomes
  // "(null)", so a missing output shows up in an assertion message instead of looking like an
  // empty name.
  static std::string text(BSTR value) {
    std::string out = value == nullptr ? "(null)" : tessel::wideToUtf8(WideString(value));
    SysFreeString(value);
    return out;
  }

  ComPtr<IAgentConfig> config_;
};

TEST_F(AgentTest, GetsReportTheStateAndSetsActAtOnce) {
  agent::AgentState state = agent::defaultAgentState();
  state.retryCount = {4, 1, 10};
  state.retryInterval = {30, 5, 300};
  state.watchdogExtra = 9;
  // The state is written before the call, so GetRetry must report the written values in the order
  // count, minimum, maximum, interval, minimum, maximum.
  agent::writeAgentState(state);

  ULONG count = kPoison, minCount = kPoison, maxCount = kPoison, interval = kPoison,
        minInterval = kPoison, maxInterval = kPoison;
  LONG status = kPreset;
  ASSERT_EQ(config_->GetRetry(&count, &minCount, &maxCount, &interval, &minInterval, &maxInterval,
                              &status),
            S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ((std::vector<ULONG>{count, minCount, maxCount, interval, minInterval, maxInterval}),
            (std::vector<ULONG>{4, 1, 10, 30, 5, 300}));

  // A Set within the range acts before it returns; one outside the range
  // (or a flag other than 0 and 1) is refused and changes nothing.
  struct Case {
    std::function<HRESULT(LONG*)> set;
    LONG status;
  };
  // The cases run in order against one stored state, so each accepted Set builds on the earlier
  // ones: SetRetry(10, 5) lies inside the count range 1 to 10 written above and is taken, while 11
  // and 0 fall outside it and are refused. Refusals still return S_OK and report only through the
  // status.
  const Case cases[] = {
      {[&](LONG* s) { return config_->SetRetry(10, 5, s); }, 0},
      {[&](LONG* s) { return config_->SetRetry(11, 5, s); }, agent::kStatusInvalidValue},
      {[&](LONG* s) { return config_->SetRetry(0, 5, s); }, agent::kStatusInvalidValue},
      {[&](LONG* s) { return config_->SetWatchdog(1, 600, 1, s); }, 0},
      {[&](LONG* s) { return config_->SetWatchdog(2, 600, 1, s); }, agent::kStatusInvalidValue},
      {[&](LONG* s) { return config_->SetHeartbeat(0, 3601, s); }, agent::kStatusInvalidValue},
      {[&](LONG* s) { return config_->SetEventPolling(10, 1, s); }, 0},
      {[&](LONG* s) { return config_->SetEnabled(0, s); }, 0},
      {[&](LONG* s) { return config_->SetControlFunctionEnabled(2, 1, s); }, 0},
      {[&](LONG* s) { return config_->SetControlFunctionEnabled(99, 1, s); },
       agent::kStatusUnknownIdentifier},
      {[&](LONG* s) { return config_->SetEventEnabled(3, 1, s); }, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    status = kPreset;
    EXPECT_EQ(cases[i].set(&status), S_OK) << "case " << i;
    EXPECT_EQ(status, cases[i].status) << "case " << i;
  }
  // The expected state repeats only the accepted Sets: SetWatchdog(1, 600, 1) sets the flag, the
  // timeout and the extra value together, and SetEventPolling(10, 1) also turns autoClear on.
  // SetControlFunctionEnabled(2, 1) and SetEventEnabled(3, 1) change entries [1] and [2] of the
  // default lists. Comparing the whole state read back proves that the refused Sets changed
  // nothing.
  state.retryCount.value = 10;
  state.retryInterval.value = 5;
  state.watchdogEnabled = true;
  state.watchdogTimeout.value = 600;
  state.watchdogExtra = 1;
  state.pollingInterval.value = 10;
  state.autoClear = true;
  state.enabled = false;
  state.controlFunctions[1].enabled = true;
  state.events[2].enabled = true;
  EXPECT_EQ(agent::readAgentState(), state);

  tessel::BstrHolder address(WIDE("Alerts.Example"));
  status = kPreset;
  EXPECT_EQ(config_->SetAlertDestination(address.get(), 162, &status), S_OK);
  EXPECT_EQ(status, 0);
  BSTR current = nullptr;
  USHORT port = 0;
  status = kPreset;
  EXPECT_EQ(config_->GetAlertDestination(&current, &port, &status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text(current), "Alerts.Example");
  EXPECT_EQ(port, 162);
  status = kPreset;
  // A null address is refused through the status, kStatusInvalidValue, while the HRESULT stays
  // S_OK.
  EXPECT_EQ(config_->SetAlertDestination(nullptr, 1, &status), S_OK);
  EXPECT_EQ(status, agent::kStatusInvalidValue);
}

TEST_F(AgentTest, EnumerationsEndWithANonZeroStatusAndNoOutputs) {
  agent::AgentState state = agent::defaultAgentState();
  state.events = {{7, "  Padded name ", true, false, false}, {9, "Second", false, true, true}};
  state.controlFunctions = {{1, "Only", true}};
  agent::writeAgentState(state);

  using Step = HRESULT (IAgentConfig::*)(LONG*, BSTR*, LONG*, LONG*, LONG*);
  struct Entry {
    LONG id;
    std::string name;
    LONG enabled;
  };
  // Calls the first step, then keeps calling the next step while the call succeeds with status 0,
  // collecting one entry per call. Before every next call the outputs are poisoned, so the call
  // that ends the walk can be checked to write only its status. With two events, for example,
  // there are two entries, then a third call that answers kStatusNoMoreEntries and leaves id and
  // name poisoned.
  const auto walk = [&](Step first, Step next) {
    std::vector<Entry> entries;
    LONG id = 0, enabled = 0, extra = 0, status = kPreset;
    BSTR name = nullptr;
    HRESULT hr = (config_.get()->*first)(&id, &name, &enabled, &extra, &status);
    while (SUCCEEDED(hr) && status == 0) {
      entries.push_back({id, text(name), enabled});
      id = enabled = extra = static_cast<LONG>(kPoison);
      name = reinterpret_cast<BSTR>(static_cast<ULONG_PTR>(kPoison));
      status = kPreset;
      hr = (config_.get()->*next)(&id, &name, &enabled, &extra, &status);
    }
    // The call past the end writes its status and nothing else.
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(status, agent::kStatusNoMoreEntries);
    EXPECT_EQ(id, static_cast<LONG>(kPoison));
    EXPECT_EQ(name, reinterpret_cast<BSTR>(static_cast<ULONG_PTR>(kPoison)));
    return entries;
  };
  const auto events = walk(&IAgentConfig::GetFirstEvent, &IAgentConfig::GetNextEvent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 7);
  EXPECT_EQ(events[0].name, "  Padded name ");  // as the agent reports it, untrimmed
  EXPECT_EQ(events[1].enabled, 0);
  const auto functions =
      walk(&IAgentConfig::GetFirstControlFunction, &IAgentConfig::GetNextControlFunction);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].name, "Only");

  // Nothing to enumerate: the first call already ends it.
  state.events.clear();
  agent::writeAgentState(state);
  // id starts poisoned and name starts null, so finding both unchanged shows that the first call
  // on an empty list writes nothing but its status.
  LONG id = static_cast<LONG>(kPoison), enabled = 0, extra = 0, status = kPreset;
  BSTR name = nullptr;
  EXPECT_EQ(config_->GetFirstEvent(&id, &name, &enabled, &extra, &status), S_OK);
  EXPECT_EQ(status, agent::kStatusNoMoreEntries);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(id, static_cast<LONG>(kPoison));
}

TEST_F(AgentTest, EventStateWritesActivatedLastAndClearKeepsAPersistingCause) {
  agent::AgentState state = agent::defaultAgentState();
  state.events = {{1, "On, quiet", true, false, false},
                  {2, "Off, raised", false, true, false},
                  {3, "Raised for good", true, true, true}};
  agent::writeAgentState(state);

  struct Case {
    LONG id;
    LONG oneLocation;  // what a caller passing one location for both reads
    LONG status;
  };
  // Each check passes one location for both GetEventState outputs, so the value read back is
  // whichever output is written last. Event 1 (first flag set, second clear) reads 0 and event 2
  // (first clear, second set) reads 1, which shows the activated flag is written last. For the
  // unknown identifier 4, the location is expected to change as well, alongside
  // kStatusUnknownIdentifier.
  const Case before[] = {{1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 35, agent::kStatusUnknownIdentifier}};
  // After ClearEvent on all three, event 2 reads 0, but event 3, whose third flag is set, still
  // reads 1, so a persisting cause survives the clear.
  const Case after[] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}};
  const auto check = [&](const Case& c) {
    LONG location = kPreset;
    LONG status = kPreset;
    EXPECT_EQ(config_->GetEventState(c.id, &location, &location, &status), S_OK);
    EXPECT_EQ(location, c.oneLocation) << "event " << c.id;
    EXPECT_EQ(status, c.status) << "event " << c.id;
  };
  for (const Case& c : before) check(c);
  for (LONG id : {1, 2, 3}) {
    LONG status = kPreset;
    EXPECT_EQ(config_->ClearEvent(id, &status), S_OK);
    EXPECT_EQ(status, 0);
  }
  for (const Case& c : after) check(c);
}

TEST_F(AgentTest, InjectedFailuresAnswerInsteadAndChangeNothing) {
  struct Case {
    const char* operation;
    agent::InjectedFailure failure;
    std::function<HRESULT(IAgentConfig*, LONG*, ULONG*)> call;
    HRESULT result;
    LONG status;  // the status output afterwards
  };
  const auto getRetry = [](IAgentConfig* c, LONG* s, ULONG* out) {
    ULONG a, b, d, e, f;
    return c->GetRetry(out, &a, &b, &d, &e, &f, s);
  };
  const auto setRetry = [](IAgentConfig* c, LONG* s, ULONG*) { return c->SetRetry(5, 30, s); };
  const HRESULT failed = static_cast<HRESULT>(0x80004005L);
  // An injected failure holds an optional status and an HRESULT. Without a status, the preset
  // status is left untouched; with one, that status is written. The HRESULT is returned as given:
  // {6, failed} makes GetRetry return the failing HRESULT and still set the status to 6. In every
  // case the output stays poisoned.
  const Case cases[] = {
      {"GetRetry", {std::nullopt, failed}, getRetry, failed, kPreset},
      {"GetRetry", {6, 0}, getRetry, S_OK, 6},
      {"GetRetry", {6, failed}, getRetry, failed, 6},
      {"SetRetry", {4, 0}, setRetry, S_OK, 4},
      {"SetRetry",
       {std::nullopt, static_cast<HRESULT>(0x800706BAL)},
       setRetry,
       static_cast<HRESULT>(0x800706BAL),
       kPreset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    agent::AgentState state = agent::defaultAgentState();
    // The failure is part of the written state, keyed by operation name, so the state read back
    // afterwards must still hold it and must show no other change.
    state.failures[c.operation] = c.failure;
    agent::writeAgentState(state);
    LONG status = kPreset;
    ULONG output = kPoison;
    EXPECT_EQ(c.call(config_.get(), &status, &output), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output, kPoison);
    EXPECT_EQ(agent::readAgentState(), state);
    const std::vector<std::string> lines = journalLines(c.operation);
    ASSERT_FALSE(lines.empty());
    // The operation's last journal line must mark its answer as injected.
    EXPECT_NE(lines.back().find(" -> injected"), std::string::npos) << lines.back();
  }
  // Other operations are not affected.
  LONG enabled = 0, status = kPreset;
  // GetEnabled has no failure injected, so it answers normally from the default state last
  // written.
  EXPECT_EQ(config_->GetEnabled(&enabled, &status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(enabled, 1);
}

TEST_F(AgentTest, TheJournalHasOneLinePerCreationAndCall) {
  ComPtr<IAgentNotify> notify = create<IAgentNotify>();
  ASSERT_TRUE(notify);
  LONG status = kPreset;
  config_->GetAgentState(&status);
  config_->SetRetry(50, 30, &status);
  notify->Check(0, 0, &status);
  LONG enabled = 0;
  config_->GetEnabled(&enabled, &status);
  // The journal holds the fixture's creation first, then IAgentNotify's, then one line per call in
  // call order. Each call line carries the arguments or outputs and the status returned, and the
  // refused SetRetry(50, 30) is recorded with its non-zero status.
  EXPECT_EQ(journalLines(), (std::vector<std::string>{
                                "create IAgentConfig",
                                "create IAgentNotify",
                                "GetAgentState -> status=0",
                                "SetRetry count=50 interval=30 -> status=87",
                                "Check first=0 second=0 -> status=0",
                                "GetEnabled enabled=1 -> status=0",
                            }));
}

TEST_F(AgentTest, InstallationStatesDecidePresenceAndCreation) {
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(agent::presenceKeyExists());

  // Not installed: the key is gone, the class is still there.
  agent::removePresenceKey();
  EXPECT_FALSE(agent::presenceKeyExists());
  EXPECT_TRUE(create<IAgentConfig>(&hr));
  EXPECT_EQ(hr, S_OK);

  // Not creatable: the class is gone, the key is back.
  ASSERT_EQ(agent::installAgent(tessel::test::agentModulePath()), S_OK);
  agent::removeClassKeys();
  EXPECT_TRUE(agent::presenceKeyExists());
  EXPECT_FALSE(create<IAgentConfig>(&hr));
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);

  // Uninstalled: both gone; installed again: both back.
  ASSERT_EQ(agent::installAgent(tessel::test::agentModulePath()), S_OK);
  // uninstallAgent removes both the presence key and the class keys, and installAgent restores
  // both.
  ASSERT_EQ(agent::uninstallAgent(tessel::test::agentModulePath()), S_OK);
  EXPECT_FALSE(agent::presenceKeyExists());
  EXPECT_FALSE(create<IAgentNotify>(&hr));
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  ASSERT_EQ(agent::installAgent(tessel::test::agentModulePath()), S_OK);
  EXPECT_TRUE(create<IAgentNotify>());

  // An interface the agent's object lacks.
  EXPECT_FALSE(create<IAgentEvents>(&hr));
  EXPECT_EQ(hr, E_NOINTERFACE);
}

TEST_F(AgentTest, CallbacksComeFromTheAgentsThreadOncePerObject) {
  ComPtr<IAgentNotify> notify = create<IAgentNotify>();
  ComPtr<IAgentControl> control = create<IAgentControl>();
  ASSERT_TRUE(notify && control);
  ComPtr<RecordingSink> first(new RecordingSink);
  ComPtr<RecordingSink> second(new RecordingSink);

  // One registration per object, whichever interface it comes through.
  LONG status = kPreset;
  // Registration counts objects, not interface pointers: registering first again through its
  // IUnknown adds no sink, so three accepted registrations leave CountSinks at 2. A null sink is
  // refused with E_POINTER.
  EXPECT_EQ(notify->RegisterSink(static_cast<IAgentEvents*>(first.get()), &status), S_OK);
  EXPECT_EQ(status, 0);
  ComPtr<IUnknown> firstAgain = first.as<IUnknown>();
  EXPECT_EQ(notify->RegisterSink(firstAgain.get(), &status), S_OK);
  EXPECT_EQ(notify->RegisterSink(static_cast<IAgentEvents*>(second.get()), &status), S_OK);
  EXPECT_EQ(notify->RegisterSink(nullptr, &status), E_POINTER);
  LONG count = 0;
  EXPECT_EQ(control->CountSinks(&count), S_OK);
  EXPECT_EQ(count, 2);
  // heldByOthers counts references beyond the test's own; here only the registration holds second.
  EXPECT_GT(second->heldByOthers(), 0u);  // the registration holds it

  LONG delivered = 0;
  tessel::BstrHolder detail(WIDE("tether broken"));
  // delivered counts the sinks reached, one per registered object, so both sinks get each
  // notification once.
  EXPECT_EQ(control->Notify(3, detail.get(), &delivered), S_OK);
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(control->Notify(18, nullptr, &delivered), S_OK);
  for (RecordingSink* sink : {first.get(), second.get()}) {
    const auto calls = sink->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, 3);
    EXPECT_EQ(calls[0].detail, "tether broken");
    EXPECT_EQ(calls[1].code, 18);
    EXPECT_FALSE(calls[1].detail.has_value());
    // Every sink received its calls on a thread other than the test's, so the callbacks do not run
    // on the caller's thread.
    EXPECT_NE(calls[0].thread, GetCurrentThreadId());
  }
  // Two notifications to two sinks give four callback lines in the journal.
  EXPECT_EQ(journalLines("callback").size(), 4u);

  // Stopped: the objects are let go and new ones refused until resumed.
  EXPECT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(first->heldByOthers(), 1u);  // `firstAgain` alone
  EXPECT_EQ(second->heldByOthers(), 0u);
  // While stopped, RegisterSink still returns S_OK but reports kStatusStopped, and Notify reaches
  // nobody; after Resume, registration succeeds again with status 0.
  status = kPreset;
  EXPECT_EQ(notify->RegisterSink(static_cast<IAgentEvents*>(first.get()), &status), S_OK);
  EXPECT_EQ(status, agent::kStatusStopped);
  EXPECT_EQ(control->Notify(3, nullptr, &delivered), S_OK);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(control->Resume(), S_OK);
  EXPECT_EQ(notify->RegisterSink(static_cast<IAgentEvents*>(first.get()), &status), S_OK);
  EXPECT_EQ(status, 0);
}

TEST_F(AgentTest, ConcurrentChangesFromManyObjectsAreNeverLost) {
  agent::AgentState state = agent::defaultAgentState();
  state.events.clear();
  for (LONG id = 1; id <= 8; ++id) state.events.push_back({id, "E", false, false, false});
  agent::writeAgentState(state);

  // Each thread flips its own event through its own object: a lost update
  // (a read-modify-write that did not exclude the others) loses a flag.
  std::vector<std::thread> threads;
  // Eight threads, one event each, each through its own object. Five alternating Sets (rounds 0, 2
  // and 4 enable) and one final enable give six SetEventEnabled lines per thread, 8 × 6 = 48 in
  // all. The eight thread objects plus the fixture's make 9 creations.
  for (LONG id = 1; id <= 8; ++id) {
    threads.emplace_back([id] {
      ComPtr<IAgentConfig> object = create<IAgentConfig>();
      // A thread whose creation fails makes no Sets, and that shows up in the line counts below.
      if (!object) return;
      for (int round = 0; round < 5; ++round) {
        LONG status = kPreset;
        object->SetEventEnabled(id, round % 2 == 0 ? 1 : 0, &status);
      }
      LONG status = kPreset;
      object->SetEventEnabled(id, 1, &status);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread ends by enabling its own event, so any event left disabled means another thread's
  // read-modify-write overwrote it.
  for (const agent::AgentEvent& event : agent::readAgentState().events) {
    EXPECT_TRUE(event.enabled) << event.id;
  }
  EXPECT_EQ(journalLines("SetEventEnabled").size(), 48u);
  EXPECT_EQ(journalLines("create").size(), 9u);  // the fixture's and the threads'
}

}  // namespace
