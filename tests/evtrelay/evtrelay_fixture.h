// The fixture of the intake tests: a machine state of the test's own, the
// object manager with the suite's schema and a few test classes, consumer
// and event instances made from them, and checks that every intake thread
// has let go of the server lock and its handles when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "cim/object_manager.h"
#include "cim/value.h"
#include "common/ascii.h"
#include "common/com_ptr.h"
#include "common/server_lock.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/wine.h"

#ifndef TESSEL_SCHEMA_DIR
#error "TESSEL_SCHEMA_DIR names the folder of suite.mof"
#endif

namespace tessel::evtrelay::testing {

// Classes beside the suite's schema: an unlisted subclass of the fan event
// (whose grandparent is the generic event), an unlisted subclass of the
// temperature event, an event outside the family, and events whose Severity
// is text or missing.
inline constexpr char kTestClassesMof[] = R"mof(
class Test_FanBladeEvent : VELSYS_FanEvent { };
class Test_HotSpotEvent : VELSYS_TemperatureEvent { };
class Test_OutsideEvent : __ExtrinsicEvent
{
  string Description;
  sint16 Severity;
};
class Test_TextSeverityEvent : __ExtrinsicEvent
{
  string Description;
  string Severity;
};
class Test_BareEvent : __ExtrinsicEvent
{
  string Description;
};
)mof";

// Waits until every intake thread has given up its server lock, leaving
// `count`; fails after ten seconds.
inline void waitForServerLock(LONG count) {
  for (int i = 0; i < 2000 && ServerLock::count() != count; ++i) Sleep(5);
  ASSERT_EQ(ServerLock::count(), count);
}

class EvtrelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerLock first;  // the test's thread is the main thread
    ASSERT_EQ(ServerLock::mainThreadId(), GetCurrentThreadId());
    first.reset();
    takeQuitMessages();
    GetProcessHandleCount(GetCurrentProcess(), &handlesAtStart_);

    const std::string dir = TESSEL_SCHEMA_DIR;
    auto error = manager_.compileMofFile(dir + "/suite.mof");
    ASSERT_FALSE(error) << error->text();
    error = manager_.compileMof(kTestClassesMof, "evtrelay_test.mof");
    ASSERT_FALSE(error) << error->text();
    services_ = manager_.services();
    ASSERT_TRUE(services_);
  }

  void TearDown() override {
    waitForServerLock(0);
    if (test::runningUnderWine()) {
      std::printf("handle check skipped under Wine: %s\n", test::kWineCountsNoHandles);
      return;
    }
    DWORD handles = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles));
    EXPECT_EQ(handles, handlesAtStart_) << "a handle was left behind";
  }

  // The WM_QUIT messages waiting for this thread, taken off its queue.
  static int takeQuitMessages() {
    int quits = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ++quits;
    return quits;
  }

  // As takeQuitMessages, after waiting up to ten seconds for the first: a
  // thread posts the message just after its change of the count.
  static int awaitQuitMessages() {
    int quits = takeQuitMessages();
    for (int i = 0; i < 2000 && quits == 0; ++i) {
      Sleep(5);
      quits = takeQuitMessages();
    }
    return quits;
  }

  // A new instance of `className`.
  ComPtr<IWbemClassObject> spawn(const char* className) {
    ComPtr<IWbemClassObject> klass;
    const UniqueBstr name(SysAllocString(widen(className).c_str()));
    EXPECT_EQ(services_->GetObject(name.get(), 0, nullptr, klass.put(), nullptr), WBEM_S_NO_ERROR)
        << className;
    ComPtr<IWbemClassObject> instance;
    if (klass) klass->SpawnInstance(0, instance.put());
    return instance;
  }

  static void put(IWbemClassObject* object, const char* name, const cim::Value& value) {
    ASSERT_EQ(object->Put(widen(name).c_str(), 0, value.in(), 0), WBEM_S_NO_ERROR) << name;
  }

  // A logical consumer named `name` (UTF-8); none set when `name` is null.
  ComPtr<IWbemClassObject> consumer(const char* name) {
    ComPtr<IWbemClassObject> instance = spawn("VELSYS_TesselEventConsumer");
    if (name != nullptr) put(instance.get(), "Name", cim::Value::fromString(utf8ToWide(name)));
    return instance;
  }

  // An event of `className` with a 16-bit Severity (unset when absent) and
  // a Description (unset when null).
  ComPtr<IWbemClassObject> event(const char* className, std::optional<SHORT> severity,
                                 const char* description) {
    ComPtr<IWbemClassObject> instance = spawn(className);
    if (severity) put(instance.get(), "Severity", cim::Value::fromI2(*severity));
    if (description != nullptr) {
      put(instance.get(), "Description", cim::Value::fromString(utf8ToWide(description)));
    }
    return instance;
  }

  test::MachinePrefix prefix_;
  cim::ObjectManager manager_;
  ComPtr<IWbemServices> services_;
  DWORD handlesAtStart_ = 0;
};

// Ends the test as skipped under Wine, after the checks that do not read the
// event log back.
#define SKIP_READ_BACK_UNDER_WINE()                       \
  if (::tessel::test::runningUnderWine()) {               \
    GTEST_SKIP() << ::tessel::test::kWineKeepsNoEventLog; \
  }

}  // namespace tessel::evtrelay::testing
