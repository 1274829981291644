// The event raisers on the object manager: clock ticks against the first
// lease or warranty record, and changes of a redundant adapter team, each
// raising its event through the namespace's object sink with the
// properties every suite event carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/cim_date_time.h"
#include "common/message_catalog.h"
#include "common/variant_text.h"
#include "evtrelay/lease_warranty_event_raiser.h"
#include "evtrelay/redundant_nic_event_raiser.h"
#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/evtrelay/services_probe.h"
#include "tests/support/machine_keys.h"
#include "tests/support/windows_files.h"

namespace tessel::evtrelay {
namespace {

// A monitored class without Message.
constexpr char kRaiserMof[] = R"mof(
class Test_QuietAdapter { [key] string Name; };
)mof";

// Reads a property as UTF-8 text. A null or empty variant comes back as the marker <null>, which
// keeps an unset Description apart from an empty one.
std::string textOf(IWbemClassObject* object, const char* name) {
  VariantHolder value;
  object->Get(widen(name).c_str(), 0, value.receive(), nullptr, nullptr);
  if (value.type() == VT_NULL || value.type() == VT_EMPTY) return "<null>";
  return wideToUtf8(variantToWide(value.get()));
}

// The variant type of a property as Get returns it. This lets the tests check that Identifier is a
// BSTR and Severity a 16-bit integer, beyond their text.
VARTYPE typeOf(IWbemClassObject* object, const char* name) {
  VariantHolder value;
  object->Get(widen(name).c_str(), 0, value.receive(), nullptr, nullptr);
  return value.type();
}

class RaiserTest : public testing::EvtrelayTest {
 protected:
  // Adds the quiet adapter class and points the machine keys at the test install folder, which is
  // where message() and the raisers look for the catalogue. It then wraps the namespace in a
  // probe, so events the handlers raise can be read back through raised().
  void SetUp() override {
    EvtrelayTest::SetUp();
    const auto error = manager_.compileMof(kRaiserMof, "raiser_test.mof");
    ASSERT_FALSE(error) << error->text();
    keys_.setInstallDirectory(test::windowsFormOf(TESSEL_TEST_INSTALL_DIR));
    probe_ = make<testing::ServicesProbe>(services_);
  }

  // Writes an instance of `className` named `name` with `property` set to
  // the text `value` (left null when null) and answers it as stored.
  ComPtr<IWbemClassObject> store(const char* className, const char* name, const char* property,
                                 const char* value) {
    // The instance is built from the class, given its Name, and written with PutInstance before
    // being read back.
    ComPtr<IWbemClassObject> instance = spawn(className);
    put(instance.get(), "Name", cim::Value::fromString(widen(name)));
    if (value != nullptr) put(instance.get(), property, cim::Value::fromString(widen(value)));
    EXPECT_EQ(services_->PutInstance(instance.get(), 0, nullptr, nullptr), WBEM_S_NO_ERROR);
    // For VELSYS_Lease and R0 the path is VELSYS_Lease.Name="R0". The stored object fetched by
    // this path is what callers read __PATH from.
    const std::string path = std::string(className) + ".Name=\"" + name + "\"";
    ComPtr<IWbemClassObject> stored;
    EXPECT_EQ(services_->GetObject(UniqueBstr(SysAllocString(widen(path).c_str())).get(), 0,
                                   nullptr, stored.put(), nullptr),
              WBEM_S_NO_ERROR);
    return stored;
  }

  // An instance operation event of `eventClass` about `target`.
  ComPtr<IWbemClassObject> operationEvent(const char* eventClass, IWbemClassObject* target) {
    ComPtr<IWbemClassObject> event = spawn(eventClass);
    // A null target leaves TargetInstance unset, which the raisers answer with -1.
    if (target != nullptr) put(event.get(), "TargetInstance", cim::Value::fromUnknown(target));
    return event;
  }

  // A tick: the clock's modification event, the clock at `now` (null: no
  // LocalDateTime).
  ComPtr<IWbemClassObject> tick(const char* now) {
    // Every tick overwrites the single clock instance Local and keeps it in clock_, so clockPath
    // always refers to the latest tick.
    clock_ = store("VELSYS_Clock", "Local", "LocalDateTime", now);
    return operationEvent("__InstanceModificationEvent", clock_.get());
  }

  // The full path of the last tick's clock.
  std::string clockPath() const { return textOf(clock_.get(), "__PATH"); }

  // Hands the handler the probe instead of services_, so every event it raises is recorded by the
  // probe.
  LONG handle(EventHandler& handler, const char* consumerName, IWbemClassObject* event) {
    return handler.handle(EventDelivery{ComPtr<IWbemServices>(probe_.get()), consumer(consumerName),
                                        ComPtr<IWbemClassObject>(event)});
  }

  // The events recorded so far. This list grows across cases, so tests compare its size before and
  // after a call.
  std::vector<ComPtr<IWbemClassObject>> raised() const { return probe_->indicated(); }

  // Checks what every raised event carries.
  void expectSuiteEvent(IWbemClassObject* event, const char* className, const char* identifier,
                        const std::string& path) {
    // Both object paths must equal the instance that triggered the event: the clock for ticks, the
    // team for adapter changes.
    EXPECT_EQ(textOf(event, "__CLASS"), className);
    EXPECT_EQ(textOf(event, "__GENUS"), "2") << "an instance, not the class object";
    EXPECT_EQ(typeOf(event, "Identifier"), VT_BSTR);
    EXPECT_EQ(textOf(event, "Identifier"), identifier);
    EXPECT_EQ(textOf(event, "SourceObjectPath"), path);
    EXPECT_EQ(textOf(event, "TargetObjectPath"), path);
    EXPECT_EQ(typeOf(event, "Severity"), VT_I2);
    EXPECT_EQ(textOf(event, "Severity"), "1");
    const std::string stamp = textOf(event, "TimeStamp");
    // A CIM datetime such as 20030101000000.000000+060 has 25 characters, the length parse expects
    // below.
    ASSERT_EQ(stamp.size(), 25u) << stamp;
    const std::time_t when = CimDateTime::parse(stamp).toTimeT();
    // The stamp must lie within 60 seconds of now in either direction, measured as the absolute
    // difference in time_t seconds.
    EXPECT_LE(std::abs(static_cast<long long>(when - CimDateTime::now().toTimeT())), 60) << stamp;
  }

  // Loads message id from the catalogue path MessageCatalog resolves, for comparison with the
  // Description the raiser set.
  static std::string message(UINT id) {
    WideString path;
    MessageCatalog::cataloguePath(path);
    return wideToUtf8(MessageCatalog::loadMessage(path, id));
  }

  test::MachineKeys keys_;
  ComPtr<testing::ServicesProbe> probe_;
  // The clock of the last tick, kept so clockPath can read its __PATH after tick has returned.
  ComPtr<IWbemClassObject> clock_;
};

TEST_F(RaiserTest, ATickRaisesWhenTheFirstRecordsEndDateHasPassed) {
  struct Case {
    const char* consumer;
    std::vector<const char*> endDates;  // records in creation order; null: no end date
    const char* now;                    // null: a tick without LocalDateTime
    const char* raised;                 // null: nothing
  };
  const char* kEnd = "20021231000000.000000+060";
  // The comparison is strict. An end date equal to now raises nothing, and one second later
  // raises. The remaining cases show that offsets are ignored, that only the first record in
  // creation order is compared, that a record with no end date counts as expired, and that dates
  // past 3000 still compare.
  const Case cases[] = {
      {"lease", {kEnd}, "20030101000000.000000+060", "VELSYS_LeaseExpirationEvent"},
      {"lease", {kEnd}, kEnd, nullptr},
      {"lease", {kEnd}, "20021231000001.000000+060", "VELSYS_LeaseExpirationEvent"},
      {"lease", {kEnd}, "20021230235959.000000+060", nullptr},
      // Wall-clock fields only: the offsets play no part.
      {"lease",
       {"20021231000000.000000+000"},
       "20021231000001.000000+540",
       "VELSYS_LeaseExpirationEvent"},
      {"lease", {"20021231000001.000000-300"}, "20021231000000.000000+060", nullptr},
      // Only the first record counts.
      {"lease", {"20991231000000.000000+060", kEnd}, "20030101000000.000000+060", nullptr},
      {"lease",
       {kEnd, "20991231000000.000000+060"},
       "20030101000000.000000+060",
       "VELSYS_LeaseExpirationEvent"},
      {"Warranty", {kEnd}, "20030101000000.000000+060", "VELSYS_WarrantyExpirationEvent"},
      {"WARRANTY", {}, "20030101000000.000000+060", nullptr},
      // A record without an end date has expired; a tick without time
      // raises nothing.
      {"lease", {nullptr}, "20030101000000.000000+060", "VELSYS_LeaseExpirationEvent"},
      {"lease", {kEnd}, nullptr, nullptr},
      // Beyond the runtime's calendar (after 3000): "never" stays ahead.
      {"lease", {"99991231235959.000000+060"}, "20030101000000.000000+060", nullptr},
      {"lease", {kEnd}, "99991231235959.000000+060", "VELSYS_LeaseExpirationEvent"},
      {"lease",
       {"30010101000000.000000+060"},
       "30010101000001.000000+060",
       "VELSYS_LeaseExpirationEvent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.consumer) + " at " + (c.now != nullptr ? c.now : "<null>"));
    // Consumer names match case-insensitively, so Warranty and WARRANTY both select the warranty
    // records.
    const bool lease = lowerCaseAscii(std::string(c.consumer)) == "lease";
    const char* recordClass = lease ? "VELSYS_Lease" : "VELSYS_Warranty";
    const char* endProperty = lease ? "LeaseEndDate" : "WarrantyEndDate";
    for (std::size_t i = 0; i < c.endDates.size(); ++i) {
      // Records are named R0, R1 and so on in list order. That creation order decides which record
      // is the first one compared.
      store(recordClass, ("R" + std::to_string(i)).c_str(), endProperty, c.endDates[i]);
    }
    // raised() accumulates over the whole test, so only growth from this count belongs to this
    // tick.
    const std::size_t before = raised().size();
    LeaseWarrantyEventRaiser raiser;
    EXPECT_EQ(raiser.tag(), "LeaseWarranty");
    EXPECT_EQ(handle(raiser, c.consumer, tick(c.now).get()), 0);
    const auto events = raised();
    ASSERT_EQ(events.size(), before + (c.raised != nullptr ? 1 : 0));
    if (c.raised != nullptr) {
      // The Identifier is Lease or Warranty according to the consumer, and both paths are the
      // clock's full path.
      expectSuiteEvent(events.back().get(), c.raised, lease ? "Lease" : "Warranty", clockPath());
      EXPECT_EQ(textOf(events.back().get(), "Description"),
                message(lease ? LeaseWarrantyEventRaiser::kLeaseMessage
                              : LeaseWarrantyEventRaiser::kWarrantyMessage));
    }
    // Deletes this case's records, so none of them is left to become the first record of the next
    // case.
    for (std::size_t i = 0; i < c.endDates.size(); ++i) {
      const std::string path = std::string(recordClass) + ".Name=\"R" + std::to_string(i) + "\"";
      services_->DeleteInstance(UniqueBstr(SysAllocString(widen(path).c_str())).get(), 0, nullptr,
                                nullptr);
    }
  }
}

TEST_F(RaiserTest, TheClocksPathIsTheFullPathOfItsInstance) {
  tick("20030101000000.000000+060");
  // The full path holds the server name and the root\cimv2 namespace before the class and its key.
  EXPECT_EQ(clockPath(), "\\\\" + wideToUtf8(manager_.serverName()) +
                             "\\root\\cimv2:VELSYS_Clock.Name=\"Local\"");
}

// Nothing remembers an earlier raise, so two ticks past the end date give two events.
TEST_F(RaiserTest, AnExpiredRecordRaisesAtEveryTick) {
  store("VELSYS_Lease", "Office", "LeaseEndDate", "20021231000000.000000+060");
  LeaseWarrantyEventRaiser raiser;
  EXPECT_EQ(handle(raiser, "lease", tick("20030101000000.000000+060").get()), 0);
  EXPECT_EQ(handle(raiser, "lease", tick("20030101000100.000000+060").get()), 0);
  EXPECT_EQ(raised().size(), 2u);
}

TEST_F(RaiserTest, TickStatusesAndWhatIsNotRaised) {
  store("VELSYS_Lease", "Office", "LeaseEndDate", "20021231000000.000000+060");
  const ComPtr<IWbemClassObject> event = tick("20030101000000.000000+060");
  LeaseWarrantyEventRaiser raiser;
  EXPECT_EQ(handle(raiser, "x", event.get()), -1);  // a name outside the two
  // A tick without TargetInstance also returns -1.
  EXPECT_EQ(handle(raiser, "lease", operationEvent("__InstanceModificationEvent", nullptr).get()),
            -1);
  // A delivery missing its namespace, or its event, returns 2.
  EXPECT_EQ(raiser.handle(EventDelivery{nullptr, consumer("lease"), event}), 2);
  EXPECT_EQ(raiser.handle(EventDelivery{services_, consumer("lease"), nullptr}), 2);
  // None of the deliveries that returned -1 or 2 raised anything.
  EXPECT_TRUE(raised().empty());

  // A malformed end date ends the handling with an error.
  store("VELSYS_Lease", "Office", "LeaseEndDate", "2002");
  // The Office record is overwritten with a four-digit end date. Parsing it throws out of handle,
  // and no event is raised.
  EXPECT_ANY_THROW(handle(raiser, "lease", event.get()));
  EXPECT_TRUE(raised().empty());
}

TEST_F(RaiserTest, WithoutTheCatalogueTheEventHasNoDescription) {
  // Removing the machine keys loses the install folder, so the catalogue cannot be found. The
  // event is still raised, but with a null Description.
  keys_.removeAll();
  store("VELSYS_Lease", "Office", "LeaseEndDate", "20021231000000.000000+060");
  LeaseWarrantyEventRaiser raiser;
  EXPECT_EQ(handle(raiser, "lease", tick("20030101000000.000000+060").get()), 0);
  const auto events = raised();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(textOf(events[0].get(), "Description"), "<null>");
}

TEST_F(RaiserTest, AnUnknownRaisedClassOrNoSinkRaisesNothing) {
  // A namespace with the record and clock classes but no expiration
  // events.
  cim::ObjectManager bareManager;
  // This namespace lacks the expiration event classes. Its lease has no end date, so it counts as
  // expired, yet the raiser returns 0 and indicates nothing.
  const auto error = bareManager.compileMof(
      "class VELSYS_Lease { [key] string Name; datetime LeaseEndDate; };\n"
      "class VELSYS_Clock { [key] string Name; datetime LocalDateTime; };\n"
      "instance of VELSYS_Lease { Name = \"Office\"; };\n"
      "instance of VELSYS_Clock { Name = \"Local\"; LocalDateTime = \"20030101000000.000000+060\"; "
      "};\n",
      "bare.mof");
  ASSERT_FALSE(error) << error->text();
  const ComPtr<IWbemServices> bare = bareManager.services();
  ComPtr<IWbemClassObject> clock;
  ASSERT_EQ(bare->GetObject(UniqueBstr(SysAllocString(WIDE("VELSYS_Clock.Name=\"Local\""))).get(),
                            0, nullptr, clock.put(), nullptr),
            WBEM_S_NO_ERROR);
  const ComPtr<testing::ServicesProbe> bareProbe = make<testing::ServicesProbe>(bare);
  LeaseWarrantyEventRaiser raiser;
  EXPECT_EQ(
      raiser.handle(EventDelivery{ComPtr<IWbemServices>(bareProbe.get()), consumer("lease"),
                                  operationEvent("__InstanceModificationEvent", clock.get())}),
      0);
  EXPECT_TRUE(bareProbe->indicated().empty());

  // When the probe offers no sink, an expired lease still returns 0 and no event is recorded.
  probe_->offerSink(false);
  store("VELSYS_Lease", "Office", "LeaseEndDate", "20021231000000.000000+060");
  EXPECT_EQ(handle(raiser, "lease", tick("20030101000000.000000+060").get()), 0);
  EXPECT_TRUE(raised().empty());
}

TEST(RedundantNicDescriptionTest, OneTrailingLineBreakIsRemoved) {
  struct Case {
    const char* message;
    const char* description;
  };
  // Only one final CR LF pair is removed. A lone LF or CR stays, a doubled pair loses one pair,
  // and an empty string stays empty.
  const Case cases[] = {
      {"Adapter 2 took over.\r\n", "Adapter 2 took over."},
      {"\r\n", ""},
      {"Adapter 2 took over.\n", "Adapter 2 took over.\n"},
      {"Adapter 2 took over.\r", "Adapter 2 took over.\r"},
      {"Two.\r\n\r\n", "Two.\r\n"},
      {"\n", "\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const cim::Value message = cim::Value::fromString(widen(c.message));
    VariantHolder description;
    *description.receive() = RedundantNicEventRaiser::descriptionOf(message.variant());
    // Text in gives a BSTR out, even when the result is empty.
    EXPECT_EQ(description.type(), VT_BSTR) << c.message;
    EXPECT_EQ(wideToUtf8(variantToWide(description.get())), c.description) << c.message;
  }
  // Values that are not text pass as they are.
  VariantHolder null;
  *null.receive() = RedundantNicEventRaiser::descriptionOf(cim::Value::null().variant());
  // A null passes through as VT_NULL and a 32-bit integer as VT_I4, unchanged in type.
  EXPECT_EQ(null.type(), VT_NULL);
  VariantHolder number;
  *number.receive() = RedundantNicEventRaiser::descriptionOf(cim::Value::fromI4(12).variant());
  EXPECT_EQ(number.type(), VT_I4);
}

TEST_F(RaiserTest, EveryOperationOnAnAdapterRaisesTheEventItsConsumerNames) {
  struct Case {
    const char* consumer;
    const char* raised;
  };
  // The part before | matches case-insensitively. The part after it picks the switchover or
  // switchback event, and no suffix picks the generic adapter event.
  const Case cases[] = {
      {"redundantnic", "VELSYS_RedundantNetworkAdapterEvent"},
      {"RedundantNIC|SwitchOver", "VELSYS_RedundantNetworkAdapterSwitchoverEvent"},
      {"redundantnic|SWITCHBACK", "VELSYS_RedundantNetworkAdapterSwitchbackEvent"},
  };
  const ComPtr<IWbemClassObject> team =
      store("VELSYS_RedundantNetworkAdapter", "Team1", "Message", "Adapter 2 took over.\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.consumer);
    // Creation, modification and deletion events about the team are handled alike, each raising
    // exactly one event.
    for (const char* operation :
         {"__InstanceCreationEvent", "__InstanceModificationEvent", "__InstanceDeletionEvent"}) {
      const std::size_t before = raised().size();
      // A new raiser for each operation shows that no state carries over from one handle call to
      // the next.
      RedundantNicEventRaiser raiser;
      EXPECT_EQ(raiser.tag(), "RedundantNIC");
      EXPECT_EQ(handle(raiser, c.consumer, operationEvent(operation, team.get()).get()), 0);
      const auto events = raised();
      ASSERT_EQ(events.size(), before + 1) << operation;
      expectSuiteEvent(events.back().get(), c.raised, "RedundantNIC", textOf(team.get(), "__PATH"));
      // The Description is the team's Message with its trailing CR LF removed.
      EXPECT_EQ(textOf(events.back().get(), "Description"), "Adapter 2 took over.");
    }
  }
}

TEST_F(RaiserTest, AdapterStatusesAndMessagesThatAreNotText) {
  RedundantNicEventRaiser raiser;
  // Test_QuietAdapter has no Message property at all, and Team2 has one left null. Both still
  // raise, and both give a null Description.
  const ComPtr<IWbemClassObject> quiet = store("Test_QuietAdapter", "Team1", "Name", "Team1");
  EXPECT_EQ(
      handle(raiser, "redundantnic", operationEvent("__InstanceCreationEvent", quiet.get()).get()),
      0);
  const ComPtr<IWbemClassObject> silent =
      store("VELSYS_RedundantNetworkAdapter", "Team2", "Message", nullptr);
  EXPECT_EQ(
      handle(raiser, "redundantnic", operationEvent("__InstanceCreationEvent", silent.get()).get()),
      0);
  auto events = raised();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(textOf(events[0].get(), "Description"), "<null>");  // no Message
  EXPECT_EQ(textOf(events[1].get(), "Description"), "<null>");  // a null Message

  const ComPtr<IWbemClassObject> event = operationEvent("__InstanceCreationEvent", silent.get());
  // An empty part after | and the name of the other raiser both return -1.
  EXPECT_EQ(handle(raiser, "redundantnic|", event.get()), -1);
  EXPECT_EQ(handle(raiser, "lease", event.get()), -1);
  EXPECT_EQ(
      handle(raiser, "redundantnic", operationEvent("__InstanceCreationEvent", nullptr).get()), -1);
  // As with the lease raiser, a missing namespace or event gives 2.
  EXPECT_EQ(raiser.handle(EventDelivery{nullptr, consumer("redundantnic"), event}), 2);
  EXPECT_EQ(raiser.handle(EventDelivery{services_, consumer("redundantnic"), nullptr}), 2);
  // None of the refused deliveries raised anything, so only the two events from above remain.
  EXPECT_EQ(raised().size(), 2u);
}

}  // namespace
}  // namespace tessel::evtrelay
