/*
 * Checks that classifyEvent maps an event object to a numeric EventClass from its class name and
 * its superclass chain. The fixture's spawn makes instances of the compiled schema. makeFake makes
 * bare objects whose __CLASS and __DERIVATION are set directly, so name matching can be tested
 * without a schema. Together the tests pin all 25 listed numbers, inheritance from the nearest
 * listed ancestor, whole-name matching with A to Z lowered, 0 for chains with no listed class, and
 * that the call holds no reference.
 */
#include "evtrelay/classify_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/evtrelay/fake_class_object.h"

namespace tessel::evtrelay {
namespace {

using testing::EvtrelayTest;

// Gets spawn from EvtrelayTest, which creates instances of both schema and test classes.
class ClassifyEventTest : public EvtrelayTest {};

// The numbers every channel writes, written out from the published table:
// a swap of two entries in the code must fail here.
struct ListedClass {
  const char* name;
  EventClass number;
};
// Entries run in number order from 1 to 25. Each is checked both as an instance and as the direct
// parent of a fake subclass.
constexpr ListedClass kListedClasses[] = {
    {"VELSYS_GenericEvent", 1},
    {"VELSYS_TemperatureEvent", 2},
    {"VELSYS_VoltageEvent", 3},
    {"VELSYS_ChassisEvent", 4},
    {"VELSYS_FanEvent", 5},
    {"VELSYS_ProcessorEvent", 6},
    {"VELSYS_StorageEvent", 7},
    {"VELSYS_AssetEvent", 8},
    {"VELSYS_SMARTEvent", 9},
    {"VELSYS_POSTEvent", 10},
    {"VELSYS_ConfigurationChangeEvent", 11},
    {"VELSYS_LANTetherEvent", 12},
    {"VELSYS_LeaseExpirationEvent", 13},
    {"VELSYS_WarrantyExpirationEvent", 14},
    {"VELSYS_RedundantNetworkAdapterEvent", 15},
    {"VELSYS_RedundantNetworkAdapterSwitchoverEvent", 16},
    {"VELSYS_RedundantNetworkAdapterSwitchbackEvent", 17},
    {"VELSYS_ProcessorPFEvent", 18},
    {"VELSYS_MemoryPFEvent", 19},
    {"VELSYS_StorageRAIDEvent", 20},
    {"VELSYS_StorageRAIDHealthEvent", 21},
    {"VELSYS_PFAEvent", 22},
    {"VELSYS_PowerSupplyEvent", 23},
    {"VELSYS_ErrorLogEvent", 24},
    {"VELSYS_RemoteLoginEvent", 25},
};

TEST_F(ClassifyEventTest, EveryListedClassOfTheSchemaYieldsItsNumber) {
  for (const ListedClass& listed : kListedClasses) {
    // ASSERT ends the test if a listed class is missing from the schema, rather than reporting a
    // misleading number.
    ComPtr<IWbemClassObject> instance = spawn(listed.name);
    ASSERT_TRUE(instance) << listed.name;
    EXPECT_EQ(classifyEvent(instance.get()), listed.number) << listed.name;
  }
}

TEST(ClassifyEventNamesTest, AnUnlistedSubclassOfEachListedClassYieldsItsParentsNumber) {
  for (const ListedClass& listed : kListedClasses) {
    auto object = testing::makeFake();
    object->setString("__CLASS", "Test_UnlistedChild");
    // The listed class is first in the derivation and the two system classes after it are
    // unlisted, so the parent's number must come back.
    object->setStrings("__DERIVATION", {listed.name, "__ExtrinsicEvent", "__Event"});
    EXPECT_EQ(classifyEvent(object.get()), listed.number) << listed.name;
  }
}

TEST_F(ClassifyEventTest, TheMostSpecificListedClassWins) {
  struct Case {
    const char* className;
    EventClass expected;
  };
  // Test_FanBladeEvent and Test_HotSpotEvent are test classes in the fixture schema. The expected
  // numbers show the search stops at the nearest listed ancestor.
  const Case cases[] = {
      {"VELSYS_FanEvent", 5},
      {"Test_FanBladeEvent", 5},              // parent before grandparent
      {"Test_HotSpotEvent", 2},               // unlisted subclass of the temperature event
      {"VELSYS_StorageRAIDHealthEvent", 21},  // not its parents 20 or 7
      {"VELSYS_RedundantNetworkAdapterSwitchoverEvent", 16},  // not its parent 15
      {"Test_OutsideEvent", 0},
      {"__InstanceModificationEvent", 0},
  };
  for (const Case& c : cases) {
    ComPtr<IWbemClassObject> instance = spawn(c.className);
    ASSERT_TRUE(instance) << c.className;
    EXPECT_EQ(classifyEvent(instance.get()), c.expected) << c.className;
  }
}

TEST(ClassifyEventNamesTest, NamesMatchWholeAfterLoweringAToZ) {
  struct Case {
    const char* className;
    std::vector<std::string> derivation;
    EventClass expected;
  };
  // With an empty derivation only the class name is compared. In the fourth case
  // VELSYS_StorageEvent comes before VELSYS_GenericEvent in the derivation, so 7 wins over 1.
  const Case cases[] = {
      {"VELSYS_FANEVENT", {}, 5},
      {"velsys_fanevent ", {}, 0},  // a trailing blank
      {"xvelsys_fanevent", {}, 0},  // a prefix
      {"Test_Unknown", {"Test_Middle", "VELSYS_StorageEvent", "VELSYS_GenericEvent"}, 7},
      {"Test_Root", {}, 0},  // no superclasses: only the class itself
  };
  for (const Case& c : cases) {
    auto object = testing::makeFake();
    object->setString("__CLASS", c.className);
    object->setStrings("__DERIVATION", c.derivation);
    EXPECT_EQ(classifyEvent(object.get()), c.expected) << c.className;
    EXPECT_EQ(object->AddRef(), 2u);  // the call kept no reference
    // Balances the AddRef used as a probe by the check above.
    object->Release();
  }
}

}  // namespace
}  // namespace tessel::evtrelay
