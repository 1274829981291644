// From delivery to channel: a fan event raised into the object manager
// reaches the registered consumer provider through a filter and a binding
// to the logical consumer "log", and becomes one event-log entry.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "cim/guid_text.h"
#include "cim/object_manager.h"
#include "cim/provider_activator.h"
#include "cim/value.h"
#include "evtrelay/event_relay_provider.h"
#include "evtrelay/intake_thread.h"
#include "tests/cim/cim_test_support.h"
#include "tests/evtrelay/evtrelay_fixture.h"

namespace tessel::evtrelay {
namespace {

// evtrelay's class identifier, as the registration MOF names it.
constexpr char kEventRelayClsid[] = "{1C063EF9-90AD-4377-9400-42D9592D7B77}";

// Creates providers as the server's class factory does.
class ProviderFactory final : public ComObject<DestroyAtZero<>, IClassFactory> {
 public:
  // Refuses aggregation, creates an EventRelayProvider and hands back whichever interface is asked
  // for through QueryInterface.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) noexcept override {
    // Clears *out before any failure return, so a failed call never leaves a stale pointer.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // nothrow new lets a failed allocation become E_OUTOFMEMORY instead of an exception escaping a
    // noexcept method.
    ComPtr<IWbemProviderInit> provider(new (std::nothrow) EventRelayProvider());
    if (!provider) return E_OUTOFMEMORY;
    return provider->QueryInterface(iid, out);
  }
  // Server locking does nothing here. The test follows server lifetime through ServerLock instead.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

// One logical consumer "log", a WQL filter on VELSYS_GenericEvent that also matches its subclasses
// such as the fan event, and the binding that joins them.
constexpr char kConsumersMof[] = R"mof(
instance of VELSYS_TesselEventConsumer as $Log { Name = "log"; };
instance of __EventFilter as $Suite
{
  Name = "suite events";
  QueryLanguage = "WQL";
  Query = "SELECT * FROM VELSYS_GenericEvent";
};
instance of __FilterToConsumerBinding { Consumer = $Log; Filter = $Suite; };
)mof";

TEST(EndToEndTest, FanEventForTheLogConsumerBecomesAnEventLogEntry) {
  test::MachinePrefix prefix;
  // Takes a ServerLock and resets it before anything runs. The test later waits for the lock count
  // to return to 0.
  ServerLock first;
  first.reset();
  auto table = std::make_shared<cim::ClassFactoryTable>();
  // Registers the factory under evtrelay's CLSID, so the manager creates EventRelayProvider when
  // the registration schema names that class.
  table->add(*cim::parseGuid(widen(kEventRelayClsid)), make<ProviderFactory>().get());
  {
    cim::ObjectManager manager(table);
    const std::string dir = TESSEL_SCHEMA_DIR;
    // The suite and registration schemas must compile before the consumer MOF that refers to their
    // classes.
    for (const char* file : {"/suite.mof", "/registration.mof"}) {
      const auto error = manager.compileMofFile(dir + file);
      // error->text() is evaluated only when the assertion fails, that is, only when error is set.
      ASSERT_FALSE(error) << error->text();
    }
    const auto error = manager.compileMof(kConsumersMof, "consumers.mof");
    ASSERT_FALSE(error) << error->text();

    ComPtr<IWbemServices> services = manager.services();
    ComPtr<IWbemClassObject> klass;
    const UniqueBstr name(SysAllocString(WIDE("VELSYS_FanEvent")));
    ASSERT_EQ(services->GetObject(name.get(), 0, nullptr, klass.put(), nullptr), WBEM_S_NO_ERROR);
    ComPtr<IWbemClassObject> fan;
    ASSERT_EQ(klass->SpawnInstance(0, fan.put()), WBEM_S_NO_ERROR);
    // Builds the event as a raiser would: spawn an instance from the class, then Put severity 2
    // and a description.
    cim::Value severity = cim::Value::fromI2(2);
    cim::Value description = cim::Value::fromString(WIDE("Fan 2 failed"));
    ASSERT_EQ(fan->Put(WIDE("Severity"), 0, severity.in(), 0), S_OK);
    ASSERT_EQ(fan->Put(WIDE("Description"), 0, description.in(), 0), S_OK);

    ComPtr<IWbemObjectSink> sink;
    ASSERT_EQ(services->QueryObjectSink(0, sink.put()), S_OK);
    IWbemClassObject* events[] = {fan.get()};
    // Hands the event to the manager's sink as if it had been raised, then waits for events before
    // the manager leaves scope.
    ASSERT_EQ(sink->Indicate(1, events), S_OK);
    manager.waitForEvents();
  }
  // The manager has let go of the provider; the intake thread ends the
  // server once it is done.
  testing::waitForServerLock(0);

  // Reading the event log back is skipped under Wine, but the delivery above has still run.
  SKIP_READ_BACK_UNDER_WINE();
  const std::vector<test::LogEntry> entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "Overseer Agent");
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  // Exactly one entry is expected: severity 2 is written as an error, with event ID 5, the number
  // classifyEvent gives VELSYS_FanEvent, and the description as its only insertion string.
  EXPECT_EQ(entries[0].eventId, 5u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{"Fan 2 failed"});
}

// evtrelay's consumers "health" and "RedundantNIC|SwitchOver", and a
// recording consumer of every suite event, which sees what the raiser
// raises from its intake thread.
constexpr char kRecorderClsid[] = "{6D0C8A44-5B1E-4F7A-9C2D-3E4F5A6B7C8D}";

// Joins the recorder's __Win32Provider to kRecorderClsid. The health consumer and the recorder
// both bind to the suite filter, and the NIC consumer binds to a polling filter on adapter team
// instances.
std::string recordAndRaiserConsumersMof() {
  return std::string(R"mof(
instance of VELSYS_TesselEventConsumer as $Health { Name = "health"; };
instance of VELSYS_TesselEventConsumer as $Nic { Name = "RedundantNIC|SwitchOver"; };
class Test_Recorder : __EventConsumer { [key] string Name; };
instance of Test_Recorder as $Recorder { Name = "recorder"; };
instance of __Win32Provider as $P { Name = "Recorder"; CLSID = ")mof") +
         kRecorderClsid + R"mof("; };
instance of __EventConsumerProviderRegistration { Provider = $P; ConsumerClassNames = {"Test_Recorder"}; };
instance of __EventFilter as $Suite
{
  Name = "suite events";
  QueryLanguage = "WQL";
  Query = "SELECT * FROM VELSYS_GenericEvent";
};
instance of __EventFilter as $Teams
{
  Name = "adapter teams";
  QueryLanguage = "WQL";
  Query = "SELECT * FROM __InstanceOperationEvent WITHIN 60 WHERE TargetInstance ISA 'VELSYS_RedundantNetworkAdapter'";
};
instance of __FilterToConsumerBinding { Consumer = $Health; Filter = $Suite; };
instance of __FilterToConsumerBinding { Consumer = $Recorder; Filter = $Suite; };
instance of __FilterToConsumerBinding { Consumer = $Nic; Filter = $Teams; };
)mof";
}

// Health writes and raised events come from intake threads while the
// manager delivers; settling hands on all of it before the manager goes.
TEST(EndToEndTest, IntakeThreadsWriteRecordsAndRaiseEventsThatReachOtherConsumers) {
  test::MachinePrefix prefix;
  ServerLock first;
  first.reset();
  auto log = std::make_shared<cim::testing::ConsumerLog>();
  auto table = std::make_shared<cim::ClassFactoryTable>();
  table->add(*cim::parseGuid(widen(kEventRelayClsid)), make<ProviderFactory>().get());
  table->add(*cim::parseGuid(widen(kRecorderClsid)),
             make<cim::testing::RecordingFactory>(log).get());
  {
    cim::ObjectManager manager(table);
    const std::string dir = TESSEL_SCHEMA_DIR;
    for (const char* file : {"/suite.mof", "/registration.mof"}) {
      const auto error = manager.compileMofFile(dir + file);
      ASSERT_FALSE(error) << error->text();
    }
    const auto error = manager.compileMof(recordAndRaiserConsumersMof(), "consumers.mof");
    ASSERT_FALSE(error) << error->text();
    ComPtr<IWbemServices> services = manager.services();
    // settle gets a predicate that stays true while any intake thread is running, so records and
    // raised events from those threads are in place before the checks.
    const auto settle = [&] { manager.settle([] { return runningIntakeThreads() != 0; }); };

    ComPtr<IWbemObjectSink> sink;
    ASSERT_EQ(services->QueryObjectSink(0, sink.put()), S_OK);
    // Two fan events for the same target, severity 1 then 2, with a settle after each to keep
    // their order.
    for (const SHORT severity : {SHORT(1), SHORT(2)}) {
      ComPtr<IWbemClassObject> fan = cim::testing::spawn(services.get(), "VELSYS_FanEvent");
      cim::testing::put(fan.get(), "EventCategory", cim::Value::fromString(WIDE("Fan")));
      cim::testing::put(fan.get(), "TargetObjectPath", cim::Value::fromString(WIDE("Fan2")));
      cim::testing::put(fan.get(), "Severity", cim::Value::fromI2(severity));
      IWbemClassObject* events[] = {fan.get()};
      ASSERT_EQ(sink->Indicate(1, events), S_OK);
      settle();
    }
    const auto records = cim::testing::enumerate(services.get(), "VELSYS_TesselComponentHealth");
    ASSERT_EQ(records.size(), 1u);
    // One health record for the target: CurrentState holds the latest severity and LastState the
    // one before it.
    EXPECT_TRUE(cim::sameValue(cim::testing::get(records[0].get(), "CurrentState"),
                               cim::Value::fromI2(2), false));
    EXPECT_TRUE(cim::sameValue(cim::testing::get(records[0].get(), "LastState"),
                               cim::Value::fromI2(1), false));

    ComPtr<IWbemClassObject> team =
        cim::testing::spawn(services.get(), "VELSYS_RedundantNetworkAdapter");
    cim::testing::put(team.get(), "Name", cim::Value::fromString(WIDE("Team1")));
    cim::testing::put(team.get(), "Message",
                      cim::Value::fromString(WIDE("Adapter 2 took over.\r\n")));
    // Storing the team instance produces an instance operation event that the teams filter
    // matches, and the NIC consumer turns it into a raised switchover event.
    ASSERT_EQ(services->PutInstance(team.get(), 0, nullptr, nullptr), S_OK);
    settle();
    const auto deliveries = log->snapshot();
    ASSERT_EQ(deliveries.size(), 3u);  // two fan events, then the switchover
    EXPECT_EQ(deliveries[2].eventClass, "VELSYS_RedundantNetworkAdapterSwitchoverEvent");
    // The description is the instance's Message with its trailing CR LF removed.
    EXPECT_EQ(cim::testing::text(deliveries[2].event.get(), "Description"), "Adapter 2 took over.");
    // TargetObjectPath is the team instance's full path, including the manager's server name and
    // the root\cimv2 namespace.
    EXPECT_EQ(cim::testing::text(deliveries[2].event.get(), "TargetObjectPath"),
              "\\\\" + wideToUtf8(manager.serverName()) +
                  "\\root\\cimv2:VELSYS_RedundantNetworkAdapter.Name=\"Team1\"");
    // No intake thread may still be running after settling.
    EXPECT_EQ(runningIntakeThreads(), 0);
  }
  testing::waitForServerLock(0);
}

}  // namespace
}  // namespace tessel::evtrelay
