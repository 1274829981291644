// Event delivery: filters matching classes and subclasses, the instance
// operation events of PutInstance and DeleteInstance, refused queries, and
// consumer providers found through their registration, created through the
// activator and initialised once.
#include "cim/internal/event_dispatcher.h"

#include "cim/guid_text.h"
#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

// This CLSID is both the factory table key and the CLSID written into the provider registration,
// so the two must stay the same.
const char kConsumerClsid[] = "{1C063EF9-90AD-4377-9400-42D9592D7B77}";

// A namespace with a small event family, a consumer class registered to a
// recording consumer provider, and helpers to bind consumers to filters.
class EventTest : public ::testing::Test {
 protected:
  // The recording factory is added to the table before the manager is built from it. The MOF then
  // registers that factory as the provider for Test_Consumer.
  void SetUp() override {
    table_ = std::make_shared<ClassFactoryTable>();
    const GUID clsid = *parseGuid(w(kConsumerClsid));
    table_->add(clsid, make<RecordingFactory>(log_).get());
    manager_ = std::make_unique<ObjectManager>(table_);
    const std::string mof = std::string(R"mof(
class Test_Event : __ExtrinsicEvent { string Text; };
class Test_SubEvent : Test_Event { };
class Test_OtherEvent : __ExtrinsicEvent { };
class Test_Thing { [key] string Name; sint32 Level; };
class Test_SubThing : Test_Thing { };
class Test_Consumer : __EventConsumer { [key] string Name; };
instance of __Win32Provider as $P { Name = "Recorder"; CLSID = ")mof") +
                            kConsumerClsid + R"mof("; };
instance of __EventConsumerProviderRegistration { Provider = $P; ConsumerClassNames = {"Test_Consumer"}; };
)mof";
    const auto error = manager_->compileMof(mof, "events.mof");
    ASSERT_FALSE(error) << error->text();
    services_ = manager_->services();
  }

  // services_ is released before the manager it came from.
  void TearDown() override {
    services_.reset();
    manager_.reset();
  }

  // A consumer named `consumer` bound to a filter with `query`.
  void bind(const char* consumer, const char* query) {
    // Double quotes are escaped so the query fits inside a MOF string literal. For example, ISA
    // "Test_SubThing" becomes ISA \"Test_SubThing\".
    std::string quotedQuery;
    for (const char* c = query; *c != '\0'; ++c) {
      if (*c == '"') quotedQuery += '\\';
      quotedQuery += *c;
    }
    // The consumer and its filter both take the name `consumer`. Each call compiles its own unit
    // with its own binding.
    const std::string mof =
        std::string("instance of Test_Consumer as $C { Name = \"") + consumer +
        "\"; };\ninstance of __EventFilter as $F { Name = \"" + consumer +
        "\"; QueryLanguage = \"WQL\"; Query = \"" + quotedQuery +
        "\"; };\ninstance of __FilterToConsumerBinding { Consumer = $C; Filter = $F; };\n";
    const auto error = manager_->compileMof(mof, "binding.mof");
    ASSERT_FALSE(error) << error->text();
  }

  void raise(const char* className) {
    ComPtr<IWbemClassObject> event = spawn(services_.get(), className);
    ASSERT_TRUE(event);
    // The put result is not checked, so Test_OtherEvent, which declares no Text, can still be
    // raised.
    put(event.get(), "Text", Value::fromString(w(className)));
    ComPtr<IWbemObjectSink> sink;
    ASSERT_EQ(services_->QueryObjectSink(0, sink.put()), S_OK);
    IWbemClassObject* events[] = {event.get()};
    ASSERT_EQ(sink->Indicate(1, events), S_OK);
  }

  // Putting a name that is already stored replaces it, and the tests below count on that to raise
  // a modification event.
  void putThing(const char* className, const char* name, LONG level) {
    ComPtr<IWbemClassObject> thing = spawn(services_.get(), className);
    put(thing.get(), "Name", Value::fromString(w(name)));
    put(thing.get(), "Level", Value::fromI4(level));
    ASSERT_EQ(services_->PutInstance(thing.get(), 0, nullptr, nullptr), S_OK);
  }

  // "consumer:class" of each delivery, in order.
  std::vector<std::string> received() {
    // Waits for pending deliveries first, so every event raised before the call is in the log.
    manager_->waitForEvents();
    std::vector<std::string> out;
    for (const Delivery& d : log_->snapshot()) out.push_back(d.consumer + ":" + d.eventClass);
    return out;
  }

  // Initialised at declaration because SetUp passes it to the factory.
  std::shared_ptr<ConsumerLog> log_ = std::make_shared<ConsumerLog>();
  std::shared_ptr<ClassFactoryTable> table_;
  std::unique_ptr<ObjectManager> manager_;
  ComPtr<IWbemServices> services_;
};

// Both filters match Test_SubEvent, the lowercase query shows that names match without regard to
// case, and Test_OtherEvent matches none. Deliveries follow raise order, then binding order within
// one event.
TEST_F(EventTest, FiltersMatchTheClassAndItsSubclasses) {
  bind("all", "SELECT * FROM Test_Event");
  bind("sub", "select * from test_subevent");
  raise("Test_Event");
  raise("Test_SubEvent");
  raise("Test_OtherEvent");
  EXPECT_EQ(received(),
            (std::vector<std::string>{"all:Test_Event", "all:Test_SubEvent", "sub:Test_SubEvent"}));
  const std::vector<Delivery> deliveries = log_->snapshot();
  EXPECT_EQ(text(deliveries[0].event.get(), "Text"), "Test_Event");
}

// Two consumers served by one provider get 2 events each, 4 in all. The provider is still created
// and initialised once and asked for each consumer once.
TEST_F(EventTest, ProviderIsCreatedAndInitialisedOnceAndAskedOncePerConsumer) {
  bind("first", "SELECT * FROM Test_Event");
  bind("second", "SELECT * FROM Test_Event");
  raise("Test_Event");
  raise("Test_Event");
  EXPECT_EQ(received().size(), 4u);
  // The counters are read under the log's mutex.
  std::lock_guard lock(log_->mutex);
  EXPECT_EQ(log_->created, 1);
  EXPECT_EQ(log_->initialised, 1);
  EXPECT_EQ(log_->namespaces, std::vector<std::string>{"root\\cimv2"});
  EXPECT_EQ(log_->foundConsumers, (std::vector<std::string>{"first", "second"}));
  ASSERT_TRUE(log_->services);
  EXPECT_TRUE(getObject(log_->services.get(), "Test_Thing"));  // a working namespace
}

// The recording provider's log keeps the namespace its provider was given
// and is held by the provider's class factory.  The manager lets go of the
// activator, and so of every class factory, when it goes; otherwise the
// namespace and the factory would keep each other (and the repository)
// alive for ever.
TEST_F(EventTest, TheManagerLetsGoOfTheClassFactoriesWhenItGoes) {
  bind("first", "SELECT * FROM Test_Event");
  raise("Test_Event");
  ASSERT_EQ(received().size(), 1u);
  ASSERT_TRUE(log_->services);
  // Before the reset, the manager holds a share of the table. Afterwards only table_ does.
  EXPECT_GT(table_.use_count(), 1);
  manager_.reset();
  EXPECT_EQ(table_.use_count(), 1);
  // The namespace held by the log keeps working after the manager is gone.
  EXPECT_TRUE(getObject(log_->services.get(), "Test_Thing"));  // still a working namespace
}

TEST_F(EventTest, InstanceOperationsRaiseIntrinsicEvents) {
  // The ISA test also matches Test_SubThing, so "ops" sees all five operations. "mods" sees only
  // the modification of b.
  bind("ops",
       "SELECT * FROM __InstanceOperationEvent WITHIN 5 WHERE TargetInstance ISA 'Test_Thing'");
  bind("mods",
       "SELECT * FROM __InstanceModificationEvent WHERE TargetInstance ISA \"Test_SubThing\"");
  putThing("Test_Thing", "a", 1);
  putThing("Test_Thing", "a", 2);
  putThing("Test_SubThing", "b", 1);
  putThing("Test_SubThing", "b", 5);
  // Deleting a, which was last stored with Level 2, raises the deletion event.
  const UniqueBstr path = bstr("Test_Thing.Name=\"a\"");
  ASSERT_EQ(services_->DeleteInstance(path.get(), 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(received(), (std::vector<std::string>{
                            "ops:__InstanceCreationEvent", "ops:__InstanceModificationEvent",
                            "ops:__InstanceCreationEvent", "ops:__InstanceModificationEvent",
                            "mods:__InstanceModificationEvent", "ops:__InstanceDeletionEvent"}));

  const std::vector<Delivery> deliveries = log_->snapshot();
  // Returns the embedded object of property `name`, or a null pointer when the property does not
  // hold an object.
  const auto embedded = [](IWbemClassObject* event, const char* name) {
    ComPtr<IWbemClassObject> object;
    const Value v = get(event, name);
    if (v.type() == VT_UNKNOWN)
      v.variant().punkVal->QueryInterface(IID_IWbemClassObject, object.putVoid());
    return object;
  };
  // The second delivery is a's modification from Level 1 to Level 2.
  IWbemClassObject* modification = deliveries[1].event.get();
  EXPECT_EQ(get(embedded(modification, "TargetInstance").get(), "Level").variant().lVal, 2);
  EXPECT_EQ(get(embedded(modification, "PreviousInstance").get(), "Level").variant().lVal, 1);
  // The target instance carries the full path of the stored instance.
  EXPECT_EQ(text(embedded(modification, "TargetInstance").get(), "__PATH"),
            "\\\\" + wideToUtf8(manager_->serverName()) + "\\root\\cimv2:Test_Thing.Name=\"a\"");
  IWbemClassObject* deletion = deliveries.back().event.get();
  EXPECT_EQ(get(embedded(deletion, "TargetInstance").get(), "Level").variant().lVal, 2);
  // The deletion event is stamped with a creation time.
  EXPECT_NE(text(deletion, "TIME_CREATED"), "<null>");
}

// A filter is checked when it is put. The language matches without regard to case, and only SELECT
// * is allowed. FROM must name an existing event class. The only WHERE allowed is TargetInstance
// ISA on an intrinsic event, and its class must exist. Nothing may follow the query.
TEST_F(EventTest, UnsupportedQueriesAreRefusedWhenTheFilterIsPut) {
  struct Case {
    const char* language;
    const char* query;
    HRESULT expected;
  };
  const Case cases[] = {
      {"WQL", "SELECT * FROM Test_Event", S_OK},
      {"wql", "SELECT * FROM __InstanceCreationEvent WHERE TargetInstance ISA 'Test_Thing'", S_OK},
      {"SQL", "SELECT * FROM Test_Event", status(WBEM_E_INVALID_QUERY_TYPE)},
      {"WQL", "SELECT Text FROM Test_Event", status(WBEM_E_INVALID_QUERY)},
      {"WQL", "SELECT * FROM Test_Event WHERE Text = 'x'", status(WBEM_E_INVALID_QUERY)},
      {"WQL", "SELECT * FROM Test_Thing", status(WBEM_E_INVALID_QUERY)},  // not an event class
      {"WQL", "SELECT * FROM No_Such_Event", status(WBEM_E_INVALID_QUERY)},
      {"WQL", "SELECT * FROM Test_Event WHERE TargetInstance ISA 'Test_Thing'",
       status(WBEM_E_INVALID_QUERY)},
      {"WQL", "SELECT * FROM __InstanceCreationEvent WHERE TargetInstance ISA 'Nope'",
       status(WBEM_E_INVALID_QUERY)},
      {"WQL", "SELECT * FROM __InstanceCreationEvent WHERE TargetInstance ISA 'Test_Thing' AND 1",
       status(WBEM_E_INVALID_QUERY)},
  };
  // Every case reuses the key "f", so a later case replaces an earlier accepted filter.
  for (const Case& c : cases) {
    ComPtr<IWbemClassObject> filter = spawn(services_.get(), "__EventFilter");
    put(filter.get(), "Name", Value::fromString(w("f")));
    put(filter.get(), "QueryLanguage", Value::fromString(w(c.language)));
    put(filter.get(), "Query", Value::fromString(w(c.query)));
    EXPECT_EQ(services_->PutInstance(filter.get(), 0, nullptr, nullptr), c.expected) << c.query;
  }
  const auto error = manager_->compileMof(
      "instance of __EventFilter { Name = \"g\"; QueryLanguage = \"WQL\";\n"
      "  Query = \"SELECT * FROM Test_Event GROUP WITHIN 5\"; };",
      "filter.mof");
  ASSERT_TRUE(error);
  // Position 26 counts from 1: "SELECT * FROM Test_Event " takes 25 characters, so the G of GROUP
  // is the 26th.
  EXPECT_EQ(error->text(),
            "filter.mof:1:1: error: unsupported event query: only SELECT * FROM <event class> "
            "[WITHIN <seconds>] [WHERE TargetInstance ISA '<class>'] is understood; expected the "
            "end of the query at position 26, found 'GROUP WITHIN 5'");
}

TEST_F(EventTest, SinkRefusesObjectsThatAreNotEvents) {
  ComPtr<IWbemObjectSink> sink;
  ASSERT_EQ(services_->QueryObjectSink(0, sink.put()), S_OK);
  ComPtr<IWbemClassObject> thing = spawn(services_.get(), "Test_Thing");
  ComPtr<IWbemClassObject> event = spawn(services_.get(), "Test_Event");
  IWbemClassObject* mixed[] = {event.get(), thing.get()};
  // The consumer is bound before Indicate, so any delivery from the refused batches would be
  // recorded.
  bind("all", "SELECT * FROM Test_Event");
  // The second object is not an event, and the whole batch is refused, including the valid first
  // event.
  EXPECT_EQ(sink->Indicate(2, mixed), status(WBEM_E_INVALID_CLASS));
  EXPECT_EQ(sink->Indicate(-1, mixed), status(WBEM_E_INVALID_PARAMETER));
  EXPECT_TRUE(received().empty());  // all or nothing

  // A class object with its values set counts as the event itself.
  ComPtr<IWbemClassObject> klass = getObject(services_.get(), "Test_SubEvent");
  put(klass.get(), "Text", Value::fromString(w("on the class")));
  IWbemClassObject* events[] = {klass.get()};
  // Text was set on the class itself, and that value is what gets delivered.
  EXPECT_EQ(sink->Indicate(1, events), S_OK);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(text(log_->snapshot()[0].event.get(), "Text"), "on the class");
}

TEST_F(EventTest, NoProviderNoDelivery) {
  // The filter and binding exist, but the provider can no longer be created, so nothing is
  // delivered, while raise still succeeds.
  table_->remove(*parseGuid(w(kConsumerClsid)));
  bind("all", "SELECT * FROM Test_Event");
  raise("Test_Event");
  EXPECT_TRUE(received().empty());
}

// The suite's own schema and registration: a fan event raised through the
// object sink reaches evtrelay's registered consumer provider through a
// filter on the generic event class.
TEST(SuiteEventTest, FanEventReachesTheRegisteredConsumerProvider) {
  auto log = std::make_shared<ConsumerLog>();
  auto table = std::make_shared<ClassFactoryTable>();
  // The test expects registration.mof to name this CLSID for its consumer provider, so delivery
  // reaches the recording factory.
  table->add(*parseGuid(w(kConsumerClsid)), make<RecordingFactory>(log).get());
  {
    ObjectManager manager(table);
    const std::string dir = TESSEL_SCHEMA_DIR;
    for (const char* file : {"/suite.mof", "/registration.mof"}) {
      // suite.mof is compiled first and registration.mof second. Any error stops the test.
      const auto error = manager.compileMofFile(dir + file);
      ASSERT_FALSE(error) << error->text();
    }
    // The filter names only the generic event class, so the fan event must match it as a subclass.
    const auto error = manager.compileMof(R"mof(
instance of VELSYS_TesselEventConsumer as $Log { Name = "log"; };
instance of __EventFilter as $Suite
{
  Name = "suite events";
  QueryLanguage = "WQL";
  Query = "SELECT * FROM VELSYS_GenericEvent";
};
instance of __FilterToConsumerBinding { Consumer = $Log; Filter = $Suite; };
)mof",
                                          "consumers.mof");
    ASSERT_FALSE(error) << error->text();

    ComPtr<IWbemServices> services = manager.services();
    ComPtr<IWbemClassObject> fan = spawn(services.get(), "VELSYS_FanEvent");
    ASSERT_TRUE(fan);
    EXPECT_EQ(put(fan.get(), "Description", Value::fromString(w("Fan 2 failed"))), S_OK);
    EXPECT_EQ(put(fan.get(), "Severity", Value::fromI2(2)), S_OK);
    EXPECT_EQ(put(fan.get(), "Identifier", Value::fromString(w("X1"))), S_OK);
    ComPtr<IWbemObjectSink> sink;
    ASSERT_EQ(services->QueryObjectSink(0, sink.put()), S_OK);
    IWbemClassObject* events[] = {fan.get()};
    ASSERT_EQ(sink->Indicate(1, events), S_OK);
    // Delivery is waited for before the manager goes out of scope.
    manager.waitForEvents();
  }
  ASSERT_EQ(log->deliveries.size(), 1u);
  const Delivery& delivery = log->deliveries[0];
  EXPECT_EQ(delivery.consumer, "log");
  EXPECT_EQ(delivery.eventClass, "VELSYS_FanEvent");
  EXPECT_EQ(text(delivery.event.get(), "Description"), "Fan 2 failed");
  EXPECT_EQ(get(delivery.event.get(), "Severity").variant().iVal, 2);
  // The first ancestor of the fan event is the class the filter names.
  EXPECT_EQ(strings(get(delivery.event.get(), "__DERIVATION"))[0], "VELSYS_GenericEvent");
  EXPECT_EQ(log->initialised, 1);
  // The log holds the namespace given to the provider, so it is released here.
  log->services.reset();
}

}  // namespace
}  // namespace tessel::cim::testing
