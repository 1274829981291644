#include "evtrelay/classify_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/evtrelay/fake_class_object.h"

namespace tessel::evtrelay {
namespace {

using testing::EvtrelayTest;

class ClassifyEventTest : public EvtrelayTest {};

TEST_F(ClassifyEventTest, EveryListedClassOfTheSchemaYieldsItsNumber) {
  for (std::size_t i = 0; i < kEventClassNames.size(); ++i) {
    const std::string name(kEventClassNames[i]);
    ComPtr<IWbemClassObject> instance = spawn(name.c_str());  // class names ignore case
    ASSERT_TRUE(instance) << name;
    EXPECT_EQ(classifyEvent(instance.get()), static_cast<EventClass>(i + 1)) << name;
  }
}

TEST_F(ClassifyEventTest, TheMostSpecificListedClassWins) {
  struct Case {
    const char* className;
    EventClass expected;
  };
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
    object->Release();
  }
}

}  // namespace
}  // namespace tessel::evtrelay
