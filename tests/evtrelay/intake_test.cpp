// The intake through the provider: one thread per event object, the handler
// its logical consumer's name selects, and the server lock held while the
// thread works.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

  static std::vector<std::string> writtenStrings() {
    std::vector<std::string> out;
    for (const test::LogEntry& entry : test::applicationLog()) {
      out.push_back(entry.strings.empty() ? "<none>" : entry.strings[0]);
    }
    return out;
  }

  IWbemProviderInit* provider_ = nullptr;
  ComPtr<IWbemUnboundObjectSink> sink_;
  LONG providerLocks_ = 0;  // the locks of WMI's references to the provider
};

TEST_F(IntakeTest, ThreeObjectsGetThreeThreadsInArrayOrder) {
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
  // The thread's lock is taken before the delivery returns, not when the
  // thread gets to run: a server that WMI lets go right after the delivery
  // must not end before a thread that starts late (under load, later than
  // the pause) has run.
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

TEST(IntakeThreadTest, WithoutARecordTheThreadEndsAtOnce) {
  EXPECT_EQ(IntakeThread(nullptr), 2u);
}

}  // namespace
}  // namespace tessel::evtrelay
