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
#include "tests/evtrelay/evtrelay_fixture.h"

namespace tessel::evtrelay {
namespace {

// evtrelay's class identifier, as the registration MOF names it.
constexpr char kEventRelayClsid[] = "{1C063EF9-90AD-4377-9400-42D9592D7B77}";

// Creates providers as the server's class factory does.
class ProviderFactory final : public ComObject<DestroyAtZero<>, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<IWbemProviderInit> provider(new (std::nothrow) EventRelayProvider());
    if (!provider) return E_OUTOFMEMORY;
    return provider->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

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
  ServerLock first;
  first.reset();
  auto table = std::make_shared<cim::ClassFactoryTable>();
  table->add(*cim::parseGuid(widen(kEventRelayClsid)), make<ProviderFactory>().get());
  {
    cim::ObjectManager manager(table);
    const std::string dir = TESSEL_SCHEMA_DIR;
    for (const char* file : {"/suite.mof", "/registration.mof"}) {
      const auto error = manager.compileMofFile(dir + file);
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
    cim::Value severity = cim::Value::fromI2(2);
    cim::Value description = cim::Value::fromString(WIDE("Fan 2 failed"));
    ASSERT_EQ(fan->Put(WIDE("Severity"), 0, severity.in(), 0), S_OK);
    ASSERT_EQ(fan->Put(WIDE("Description"), 0, description.in(), 0), S_OK);

    ComPtr<IWbemObjectSink> sink;
    ASSERT_EQ(services->QueryObjectSink(0, sink.put()), S_OK);
    IWbemClassObject* events[] = {fan.get()};
    ASSERT_EQ(sink->Indicate(1, events), S_OK);
    manager.waitForEvents();
  }
  // The manager has let go of the provider; the intake thread ends the
  // server once it is done.
  testing::waitForServerLock(0);

  SKIP_READ_BACK_UNDER_WINE();
  const std::vector<test::LogEntry> entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "Overseer Agent");
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].eventId, 5u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{"Fan 2 failed"});
}

}  // namespace
}  // namespace tessel::evtrelay
