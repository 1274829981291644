// The intake through the provider: one thread per event object, the handler
// its logical consumer's name selects, and the server lock held while the
// thread works.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "evtrelay/event_delivery.h"
#include "evtrelay/event_relay_provider.h"
#include "evtrelay/intake_thread.h"
#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/evtrelay/fake_class_object.h"

namespace tessel::evtrelay {
namespace {

using testing::EvtrelayTest;
using testing::waitForServerLock;

class IntakeTest : public EvtrelayTest {
 protected:
  void SetUp() override {
    EvtrelayTest::SetUp();
    provider_ = new EventRelayProvider();
    provider_->AddRef();
    ASSERT_EQ(
        provider_->Initialize(nullptr, 0, nullptr, nullptr, services_.get(), nullptr, nullptr),
        WBEM_S_NO_ERROR);
    ASSERT_EQ(provider_->QueryInterface(IID_IWbemUnboundObjectSink, sink_.putVoid()), S_OK);
    providerLocks_ = ServerLock::count();
  }

  // Waits until every intake thread has let go of its server lock.
  void waitForIntake() { waitForServerLock(providerLocks_); }

  void TearDown() override {
    releaseProvider();
    EvtrelayTest::TearDown();
  }

  void releaseProvider() {
    sink_.reset();
    if (provider_ != nullptr) std::exchange(provider_, nullptr)->Release();
  }

  // Delivers `events` to the logical consumer `consumer`, as WMI does.
  void deliver(IWbemClassObject* consumer, std::vector<ComPtr<IWbemClassObject>> events) {
    std::vector<IWbemClassObject*> objects;
    for (const auto& e : events) objects.push_back(e.get());
    EXPECT_EQ(
        sink_->IndicateToConsumer(consumer, static_cast<LONG>(objects.size()), objects.data()),
        WBEM_S_NO_ERROR);
  }

  // The first insertion string of each entry written, sorted: each event
  // has a thread of its own, and which thread writes first is not part of
  // the intake's contract.
  static std::vector<std::string> writtenStrings() {
    std::vector<std::string> out;
    for (const test::LogEntry& entry : test::applicationLog()) {
      out.push_back(entry.strings.empty() ? "<none>" : entry.strings[0]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  IWbemProviderInit* provider_ = nullptr;
  ComPtr<IWbemUnboundObjectSink> sink_;
  LONG providerLocks_ = 0;  // the locks of WMI's references to the provider
};

// The threads start in array order, a pause apart; which of them writes
// first is up to the scheduler (under load or a sanitizer a later one may
// overtake).
TEST_F(IntakeTest, ThreeObjectsGetThreeThreads) {
  const auto start = std::chrono::steady_clock::now();
  deliver(consumer("log").get(),
          {event("VELSYS_FanEvent", 0, "first"), event("VELSYS_FanEvent", 1, "second"),
           event("VELSYS_FanEvent", 2, "third")});
  const auto took = std::chrono::steady_clock::now() - start;
  // One pause after each thread start (loosely: the pauses are a lower bound).
  EXPECT_GE(took,
            std::chrono::milliseconds(3 * EventRelayProvider::kPauseAfterThreadStart * 9 / 10));
  waitForIntake();

  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_EQ(writtenStrings(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(IntakeTest, ConsumerNameSelectsTheChannelWholeInAnyLetterCase) {
  const char* names[] = {"LOG", "Log", "log ", "logs", "sms", nullptr};
  for (const char* name : names) {
    const std::string label = name == nullptr ? "no name" : name;
    deliver(consumer(name).get(), {event("VELSYS_FanEvent", 0, label.c_str())});
  }
  waitForIntake();

  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_EQ(writtenStrings(), (std::vector<std::string>{"LOG", "Log"}));
}

TEST_F(IntakeTest, HandlerThatThrowsDoesNotStopTheNextEvent) {
  ComPtr<IWbemClassObject> bad = event("Test_TextSeverityEvent", std::nullopt, "bad");
  put(bad.get(), "Severity", cim::Value::fromString(WIDE("high")));
  deliver(consumer("log").get(), {bad, event("VELSYS_FanEvent", 2, "good")});
  waitForIntake();

  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_EQ(writtenStrings(), std::vector<std::string>{"good"});
}

TEST_F(IntakeTest, ServerLockIsHeldUntilTheThreadEndsAfterTheProviderIsReleased) {
  // A consumer whose Name read waits for the test, so that the thread is
  // known to be at work.
  const UniqueHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const UniqueHandle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  auto gated = testing::makeFake();
  gated->setString("Name", "log");
  gated->gate("Name", entered.get(), gate.get());

  deliver(gated.get(), {event("VELSYS_FanEvent", 0, "late")});
  // The thread at work holds one lock.  (Who takes it, the starter or the
  // thread, the next test shows: by now the thread has run either way.)
  EXPECT_EQ(ServerLock::count(), providerLocks_ + 1);
  ASSERT_EQ(WaitForSingleObject(entered.get(), INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  releaseProvider();  // WMI lets go while the thread still works
  EXPECT_EQ(ServerLock::count(), 1);
  EXPECT_EQ(takeQuitMessages(), 0);

  SetEvent(gate.get());
  waitForServerLock(0);
  EXPECT_EQ(awaitQuitMessages(), 1);  // the thread's unlock ends the server
  gated.reset();

  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_EQ(writtenStrings(), std::vector<std::string>{"late"});
}

// Several of WMI's threads deliver to the one sink at once while another
// initialises the provider: every event is relayed exactly once.  Run under
// the sanitizer presets, this is also the provider's race check.
TEST_F(IntakeTest, ConcurrentDeliveriesAndInitializeRelayEveryEventOnce) {
  constexpr int kThreads = 4;
  constexpr int kDeliveries = 5;  // per thread, of two objects each
  ComPtr<EventRelayProvider> unpaused = make<EventRelayProvider>(DWORD{0});
  ComPtr<IWbemUnboundObjectSink> sink;
  ASSERT_EQ(unpaused->QueryInterface(IID_IWbemUnboundObjectSink, sink.putVoid()), S_OK);
  const ComPtr<IWbemClassObject> log = consumer("log");
  std::vector<std::vector<ComPtr<IWbemClassObject>>> events(kThreads);
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < 2 * kDeliveries; ++i) {
      const std::string text = "t" + std::to_string(t) + "e" + std::to_string(i);
      events[t].push_back(event("VELSYS_FanEvent", 1, text.c_str()));
      expected.push_back(text);
    }
  }
  std::sort(expected.begin(), expected.end());

  std::atomic<int> ready{0};
  std::atomic<bool> delivered{false};
  std::atomic<int> failures{0};
  const auto start = [&] {
    ready.fetch_add(1);
    while (ready.load() < kThreads + 1) std::this_thread::yield();
  };
  std::thread initializer([&] {
    start();
    do {
      if (unpaused->Initialize(nullptr, 0, nullptr, nullptr, services_.get(), nullptr, nullptr) !=
          WBEM_S_NO_ERROR) {
        failures.fetch_add(1);
      }
    } while (!delivered.load());
  });
  std::vector<std::thread> deliverers;
  for (int t = 0; t < kThreads; ++t) {
    deliverers.emplace_back([&, t] {
      start();
      for (int d = 0; d < kDeliveries; ++d) {
        IWbemClassObject* pair[] = {events[t][2 * d].get(), events[t][2 * d + 1].get()};
        if (sink->IndicateToConsumer(log.get(), 2, pair) != WBEM_S_NO_ERROR) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& deliverer : deliverers) deliverer.join();
  delivered.store(true);
  initializer.join();
  EXPECT_EQ(failures.load(), 0);
  sink.reset();
  unpaused.reset();
  waitForIntake();

  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_EQ(writtenStrings(), expected);
}

// The hand-over, with the thread routine called on the test's thread: the
// starter takes the record's lock before the thread exists (a server that
// WMI lets go right after the delivery must not end before a thread that
// starts late has run), and the thread gives up exactly that lock.  A
// thread that took a lock of its own would leave the count one higher.
TEST_F(IntakeTest, TheThreadGivesUpTheLockItsStarterTookForTheRecord) {
  const LONG before = ServerLock::count();
  const LONG runningBefore = runningIntakeThreads();
  ServerLock starter;
  starter.lock();  // as the provider does for each record it starts
  intakeThreadStarting();
  auto* record =
      new EventDelivery{services_, consumer("log"), event("VELSYS_FanEvent", 0, "direct")};

  EXPECT_EQ(IntakeThread(record), 0u);
  EXPECT_EQ(ServerLock::count(), before);
  EXPECT_EQ(runningIntakeThreads(), runningBefore);
  EXPECT_EQ(takeQuitMessages(), 0);  // the provider's references still hold the server

  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_EQ(writtenStrings(), std::vector<std::string>{"direct"});
}

TEST_F(IntakeTest, WithoutARecordTheThreadEndsAtOnceAndLeavesTheLocks) {
  const LONG before = ServerLock::count();
  EXPECT_EQ(IntakeThread(nullptr), 2u);
  EXPECT_EQ(ServerLock::count(), before);
}

}  // namespace
}  // namespace tessel::evtrelay
