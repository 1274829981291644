// The component-health channel on the object manager: the record of one
// (category, target) pair through a sequence of events, keys beyond ASCII,
// with quotes and backslashes or empty, what is written when a key is
// missing or the class is not installed, and two events of one pair at once.
#include "evtrelay/health_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cim/value.h"
#include "common/ascii.h"
#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/evtrelay/services_probe.h"

namespace tessel::evtrelay {
namespace {

// An event whose Severity is text, as a component outside the suite's
// schema might send it.
constexpr char kTextSeverityMof[] = R"mof(
class Test_TextSeverityFanEvent : __ExtrinsicEvent
{
  string EventCategory;
  string TargetObjectPath;
  string Severity;
  datetime TimeStamp;
};
)mof";

constexpr char kT1[] = "20030101000000.000000+060";
constexpr char kT2[] = "20030101000500.000000+060";
constexpr char kT3[] = "20030101001000.000000+060";

// A property value as the test compares it: "<null>", the text, or the
// number (with its variant type, so 2 and "2" differ).
std::string shown(IWbemClassObject* object, const char* name) {
  VariantHolder value;
  object->Get(widen(name).c_str(), 0, value.receive(), nullptr, nullptr);
  switch (value.type()) {
    case VT_NULL:
    case VT_EMPTY:
      return "<null>";
    case VT_BSTR:
      return wideToUtf8(value.get().bstrVal);
    case VT_I2:
      return "i2:" + std::to_string(value.get().iVal);
    case VT_I4:
      return "i4:" + std::to_string(value.get().lVal);
    default:
      return "<type " + std::to_string(value.type()) + ">";
  }
}

class HealthRecorderTest : public testing::EvtrelayTest {
 protected:
  void SetUp() override {
    EvtrelayTest::SetUp();
    const auto error = manager_.compileMof(kTextSeverityMof, "health_test.mof");
    ASSERT_FALSE(error) << error->text();
  }

  // A fan event; a null key leaves that property unset (null).
  ComPtr<IWbemClassObject> fanEvent(const char* category, const char* target, SHORT severity,
                                    const char* time) {
    ComPtr<IWbemClassObject> event = spawn("VELSYS_FanEvent");
    if (category != nullptr)
      put(event.get(), "EventCategory", cim::Value::fromString(utf8ToWide(category)));
    if (target != nullptr)
      put(event.get(), "TargetObjectPath", cim::Value::fromString(utf8ToWide(target)));
    put(event.get(), "Severity", cim::Value::fromI2(severity));
    put(event.get(), "TimeStamp", cim::Value::fromString(widen(time)));
    put(event.get(), "Description", cim::Value::fromString(WIDE("Fan speed changed.")));
    put(event.get(), "Resolution", cim::Value::fromString(WIDE("Check the fan.")));
    put(event.get(), "SourceObjectPath", cim::Value::fromString(WIDE("Agent.Name=\"local\"")));
    return event;
  }

  LONG handle(IWbemClassObject* event, IWbemServices* services = nullptr) {
    HealthRecorder recorder;
    EXPECT_EQ(recorder.tag(), "HEALTH");
    const EventDelivery delivery{
        ComPtr<IWbemServices>(services != nullptr ? services : services_.get()), consumer("health"),
        ComPtr<IWbemClassObject>(event)};
    return recorder.handle(delivery);
  }

  std::vector<ComPtr<IWbemClassObject>> records() {
    std::vector<ComPtr<IWbemClassObject>> found;
    ComPtr<IEnumWbemClassObject> all;
    const UniqueBstr name(SysAllocString(WIDE("VELSYS_TesselComponentHealth")));
    EXPECT_EQ(services_->CreateInstanceEnum(name.get(), 0, nullptr, all.put()), WBEM_S_NO_ERROR);
    for (;;) {
      ComPtr<IWbemClassObject> record;
      ULONG returned = 0;
      all->Next(WBEM_INFINITE, 1, record.put(), &returned);
      if (returned != 1) break;
      found.push_back(record);
    }
    return found;
  }

  // The records of the pair (category, target), compared exactly.
  std::vector<ComPtr<IWbemClassObject>> recordsOf(const std::string& category,
                                                  const std::string& target) {
    std::vector<ComPtr<IWbemClassObject>> found;
    for (const auto& record : records()) {
      if (shown(record.get(), "EventCategory") == category &&
          shown(record.get(), "TargetObjectPath") == target) {
        found.push_back(record);
      }
    }
    return found;
  }

  // {CurrentState, LastState, DateTime, LastUpdate} of the pair's one
  // record.
  std::vector<std::string> stateOf(const std::string& category, const std::string& target) {
    const auto found = recordsOf(category, target);
    if (found.size() != 1) return {"records: " + std::to_string(found.size())};
    IWbemClassObject* record = found[0].get();
    return {shown(record, "CurrentState"), shown(record, "LastState"), shown(record, "DateTime"),
            shown(record, "LastUpdate")};
  }
};

TEST_F(HealthRecorderTest, EventsOfOnePairKeepOneRecordWithTheLastTwoStates) {
  struct Pair {
    const char* category;
    const char* target;
  };
  const Pair pairs[] = {
      {"Fan", "Fan2"},
      // Beyond ASCII: one byte in the ANSI code page, two in UTF-8.
      {"L\xC3\xBC"
       "fter",
       "L\xC3\xBC"
       "fter 2"},
      {"Fan", "Fan.Name=\"A\\\"B\\\\C\""},
      {"", "Fan2"},
      {"Fan", ""},
  };
  std::size_t total = 0;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.category) + " / " + pair.target);
    using States = std::vector<std::string>;
    EXPECT_EQ(handle(fanEvent(pair.category, pair.target, 1, kT1).get()), 0);
    EXPECT_EQ(stateOf(pair.category, pair.target), (States{"i2:1", "<null>", kT1, "<null>"}));
    EXPECT_EQ(handle(fanEvent(pair.category, pair.target, 2, kT2).get()), 0);
    EXPECT_EQ(stateOf(pair.category, pair.target), (States{"i2:2", "i2:1", kT2, kT1}));
    // The same state again: the last state stays, the times move on.
    EXPECT_EQ(handle(fanEvent(pair.category, pair.target, 2, kT3).get()), 0);
    EXPECT_EQ(stateOf(pair.category, pair.target), (States{"i2:2", "i2:1", kT3, kT2}));
    // Each pair has a record of its own.
    EXPECT_EQ(records().size(), ++total);
    const auto found = recordsOf(pair.category, pair.target);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(shown(found[0].get(), "Description"), "Fan speed changed.");
    EXPECT_EQ(shown(found[0].get(), "Resolution"), "Check the fan.");
    EXPECT_EQ(shown(found[0].get(), "SourceObjectPath"), "Agent.Name=\"local\"");
  }
}

TEST_F(HealthRecorderTest, AStateOfAnotherTypeCountsAsAChange) {
  EXPECT_EQ(handle(fanEvent("Fan", "Fan2", 2, kT1).get()), 0);
  ComPtr<IWbemClassObject> text = spawn("Test_TextSeverityFanEvent");
  put(text.get(), "EventCategory", cim::Value::fromString(WIDE("Fan")));
  put(text.get(), "TargetObjectPath", cim::Value::fromString(WIDE("Fan2")));
  put(text.get(), "Severity", cim::Value::fromString(WIDE("2")));
  put(text.get(), "TimeStamp", cim::Value::fromString(widen(kT2)));
  EXPECT_EQ(handle(text.get()), 0);
  // "2" differs from 2: the old state moves to LastState; the record's
  // sint16 CurrentState refuses the text and keeps its value.
  EXPECT_EQ(stateOf("Fan", "Fan2"), (std::vector<std::string>{"i2:2", "i2:2", kT2, kT1}));
}

TEST_F(HealthRecorderTest, NothingIsWrittenWithoutBothKeysOrTheRecordClass) {
  // A key that is null or missing raises, before anything is written.
  EXPECT_ANY_THROW(handle(fanEvent("Fan", nullptr, 1, kT1).get()));
  EXPECT_ANY_THROW(handle(fanEvent(nullptr, "Fan2", 1, kT1).get()));
  ComPtr<IWbemClassObject> bare = event("Test_BareEvent", std::nullopt, "no keys");
  EXPECT_ANY_THROW(handle(bare.get()));
  // The raisers' events carry no category.
  ComPtr<IWbemClassObject> lease = spawn("VELSYS_LeaseExpirationEvent");
  put(lease.get(), "TargetObjectPath", cim::Value::fromString(WIDE("VELSYS_Clock.Name=\"Local\"")));
  put(lease.get(), "Severity", cim::Value::fromI2(1));
  EXPECT_ANY_THROW(handle(lease.get()));
  EXPECT_TRUE(records().empty());

  HealthRecorder recorder;
  const ComPtr<IWbemClassObject> fan = fanEvent("Fan", "Fan2", 1, kT1);
  EXPECT_EQ(recorder.handle(EventDelivery{nullptr, consumer("health"), fan}), 2);
  EXPECT_EQ(recorder.handle(EventDelivery{services_, consumer("health"), nullptr}), 2);

  // A namespace without the record class: nothing to write, and 0.
  cim::ObjectManager bareManager;
  const auto error = bareManager.compileMof(
      "class Test_Fan : __ExtrinsicEvent { string EventCategory; string TargetObjectPath; "
      "sint16 Severity; };",
      "bare.mof");
  ASSERT_FALSE(error) << error->text();
  ComPtr<IWbemServices> other = bareManager.services();
  ComPtr<IWbemClassObject> klass;
  ASSERT_EQ(other->GetObject(UniqueBstr(SysAllocString(WIDE("Test_Fan"))).get(), 0, nullptr,
                             klass.put(), nullptr),
            WBEM_S_NO_ERROR);
  ComPtr<IWbemClassObject> otherFan;
  ASSERT_EQ(klass->SpawnInstance(0, otherFan.put()), WBEM_S_NO_ERROR);
  put(otherFan.get(), "EventCategory", cim::Value::fromString(WIDE("Fan")));
  put(otherFan.get(), "TargetObjectPath", cim::Value::fromString(WIDE("Fan2")));
  EXPECT_EQ(handle(otherFan.get(), other.get()), 0);
  EXPECT_TRUE(records().empty());
}

TEST(HealthRecordPathTest, KeysAreQuotedAndEscapedEvenWhenEmpty) {
  EXPECT_EQ(HealthRecorder::recordPath("SRV", "Fan", "A\"B\\C"),
            "\\\\SRV\\root\\cimv2:VELSYS_TesselComponentHealth."
            "EventCategory=\"Fan\",TargetObjectPath=\"A\\\"B\\\\C\"");
  EXPECT_EQ(HealthRecorder::recordPath("SRV", "", ""),
            "\\\\SRV\\root\\cimv2:VELSYS_TesselComponentHealth."
            "EventCategory=\"\",TargetObjectPath=\"\"");
}

// Two events of one pair at once: the first update, having read the
// record, is held inside its GetObject until the second thread has read it
// too (or 500 ms have passed).  Without the record mutex both would change
// the same state and the first one's write would drop the second's.
TEST_F(HealthRecorderTest, TwoEventsOfOnePairAtOnceBothCount) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "record at 0" : "no record yet");
    const char* target = existing ? "Fan2" : "Fan3";
    if (existing) {
      ASSERT_EQ(handle(fanEvent("Fan", target, 0, kT1).get()), 0);
    }
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    ComPtr<testing::ServicesProbe> probe = make<testing::ServicesProbe>(services_);
    probe->onGetInstance([&] {
      std::unique_lock lock(mutex);
      if (++calls == 1) {
        called.wait_for(lock, std::chrono::milliseconds(500), [&] { return calls >= 2; });
      } else {
        called.notify_all();
      }
    });
    std::vector<EventDelivery> deliveries;
    for (const SHORT severity : {SHORT(1), SHORT(2)}) {
      deliveries.push_back(EventDelivery{ComPtr<IWbemServices>(probe.get()), consumer("health"),
                                         fanEvent("Fan", target, severity, kT2)});
    }
    std::vector<std::thread> threads;
    for (const EventDelivery& delivery : deliveries) {
      threads.emplace_back([&delivery] {
        HealthRecorder recorder;
        recorder.handle(delivery);
      });
    }
    for (std::thread& thread : threads) thread.join();
    const auto state = stateOf("Fan", target);
    ASSERT_EQ(state.size(), 4u) << state[0];
    const std::pair<std::string, std::string> states(state[0], state[1]);
    EXPECT_TRUE(states == std::make_pair(std::string("i2:1"), std::string("i2:2")) ||
                states == std::make_pair(std::string("i2:2"), std::string("i2:1")))
        << "CurrentState " << state[0] << ", LastState " << state[1];
  }
}

}  // namespace
}  // namespace tessel::evtrelay
