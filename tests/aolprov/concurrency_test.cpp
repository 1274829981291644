// The provider called from many threads at once, as WMI calls it: every
// request ends with exactly one SetStatus, puts to different events all
// stand, and tether events race a new ProvideEvents.  Run under
// ThreadSanitizer in the host-tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/aolprov/aolprov_fixture.h"

// Tether events raised on several threads read the local time at once.
// glibc serialises its time-zone state with a lock of its own, which
// ThreadSanitizer does not see, so it would report that state as raced.
extern "C" const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n";
}

namespace tessel::aolprov::testing {
namespace {

// Runs `work(thread index)` on `count` threads in the apartment and waits
// for all of them.
template <class Work>
void onThreads(int count, Work work) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&work, i] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      work(i);
      CoUninitialize();
    });
  }
  for (std::thread& t : threads) t.join();
}

TEST_F(AolprovTest, ConcurrentRequestsEachEndOnce) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  std::atomic<int> wrong{0};
  onThreads(6, [&](int thread) {
    for (int i = 0; i < 10; ++i) {
      ComPtr<RecordingSink> sink;
      switch ((thread + i) % 4) {
        case 0:
          sink = get(*provider, "VELSYS_AlertOnLAN");
          break;
        case 1:
          sink = get(*provider, "VELSYS_AOLEventConfiguration");
          break;
        case 2: {
          const ComPtr<IWbemClassObject> object = instance("VELSYS_Watchdog");
          set(object.get(), "TimeoutInterval", cim::Value::fromI4(100 + thread));
          sink = put(*provider, object.get());
          break;
        }
        default:
          sink = exec(*provider, "VELSYS_AOLEventConfiguration.Name=\"Link Lost\",Identifier=7",
                      "clear");
          break;
      }
      if (sink->results() != std::vector<HRESULT>{WBEM_S_NO_ERROR}) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

// Two clients put different events at the same time; neither undoes the
// other's change.
TEST_F(AolprovTest, ConcurrentPutsToTwoEventsKeepBoth) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  for (int round = 0; round < 10; ++round) {
    agent.script([](AgentScript& s) { s.events = {{1, "Case Open", 1, 0}, {2, "Heat", 1, 0}}; });
    onThreads(2, [&](int thread) {
      const ComPtr<IWbemClassObject> object = instance("VELSYS_AOLEventConfiguration");
      set(object.get(), "Name",
          cim::Value::fromString(thread == 0 ? WIDE("Case Open") : WIDE("Heat")));
      set(object.get(), "Identifier", cim::Value::fromI4(thread + 1));
      set(object.get(), "Enabled", cim::Value::fromBool(false));
      EXPECT_EQ(put(*provider, object.get())->results(), std::vector<HRESULT>{WBEM_S_NO_ERROR});
    });
    agent.script([](AgentScript& s) {
      EXPECT_EQ(s.events[0].enabled, 0);
      EXPECT_EQ(s.events[1].enabled, 0);
    });
  }
}

// OnAgentEvent from the agent's threads while WMI hands over new event
// sinks: every event reaches one of the sinks, and nothing is used after
// its release.
TEST_F(AolprovTest, TetherEventsRaceProvideEvents) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  ComPtr<RecordingSink> first(new RecordingSink());
  ASSERT_EQ(provider->events()->ProvideEvents(first.get(), 0), WBEM_S_NO_ERROR);
  std::vector<ComPtr<RecordingSink>> sinks(10);
  for (auto& sink : sinks) sink = make<RecordingSink>();
  onThreads(3, [&](int thread) {
    if (thread == 0) {
      for (auto& sink : sinks) provider->events()->ProvideEvents(sink.get(), 0);
      return;
    }
    const UniqueBstr text = bstr("tether");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(provider->callback()->OnAgentEvent(3, text.get()), S_OK);
  });
  std::size_t raised = first->objects().size();
  for (auto& sink : sinks) raised += sink->objects().size();
  EXPECT_EQ(raised, 40u);
  // Let the registration threads end before the agent goes.
  for (int i = 0; i < 2000 && agent.state().registrations() < 11; ++i) Sleep(5);
  EXPECT_EQ(agent.state().registrations(), 11);
}

}  // namespace
}  // namespace tessel::aolprov::testing
