// What the system's record keepers and event raisers rely on: InheritsFrom
// answering S_OK or WBEM_S_FALSE, GetObject by a full path with this
// computer's name and escaped key values, Put refusing a value of the
// wrong type, and waitForEvents telling whether anything was delivered.
#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

class RecordSupportTest : public ManagerTest {};

TEST_F(RecordSupportTest, InheritsFromAnswersFalseForAnUnrelatedClassAndFailsOnlyForBadInput) {
  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->InheritsFrom(w("Test_Base").c_str()), S_OK);
  EXPECT_EQ(leaf->InheritsFrom(w("test_middle").c_str()), S_OK);
  EXPECT_EQ(leaf->InheritsFrom(w("Test_Pair").c_str()), WBEM_S_FALSE);
  EXPECT_EQ(leaf->InheritsFrom(w("__InstanceModificationEvent").c_str()), WBEM_S_FALSE);
  EXPECT_TRUE(FAILED(leaf->InheritsFrom(nullptr)));
}

TEST_F(RecordSupportTest, GetObjectTakesThisComputersFullPathWithEscapedKeys) {
  // "Lüfter" in UTF-8; parenthesised so the split literal stays one name.
  const char* names[] = {"plain", "with \"quotes\"", "back\\slash\\\\es",
                         ("L\xC3\xBC"
                          "fter"),
                         ""};
  for (const char* name : names) {
    ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
    ASSERT_EQ(put(leaf.get(), "Name", Value::fromString(utf8ToWide(name))), S_OK);
    ASSERT_EQ(services_->PutInstance(leaf.get(), 0, nullptr, nullptr), S_OK) << name;
  }
  for (const char* name : names) {
    std::string escaped;
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c == '"' || *c == '\\') escaped += '\\';
      escaped += *c;
    }
    const std::string path = "\\\\" + wideToUtf8(manager_.serverName()) +
                             "\\root\\cimv2:Test_Leaf.Name=\"" + escaped + "\"";
    HRESULT hr = S_OK;
    const ComPtr<IWbemClassObject> found = getObject(services_.get(), path.c_str(), &hr);
    ASSERT_EQ(hr, WBEM_S_NO_ERROR) << path;
    EXPECT_EQ(text(found.get(), "Name"), name);
    EXPECT_EQ(text(found.get(), "__PATH"), path);
  }
  HRESULT hr = S_OK;
  const std::string missing =
      "\\\\" + wideToUtf8(manager_.serverName()) + "\\root\\cimv2:Test_Leaf.Name=\"missing\"";
  EXPECT_FALSE(getObject(services_.get(), missing.c_str(), &hr));
  EXPECT_EQ(hr, WBEM_E_NOT_FOUND);
}

TEST_F(RecordSupportTest, PutRefusesTextForANumberAndLeavesTheValue) {
  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  ASSERT_EQ(put(leaf.get(), "Small", Value::fromI2(2)), S_OK);
  EXPECT_EQ(put(leaf.get(), "Small", Value::fromString(w("2"))), WBEM_E_TYPE_MISMATCH);
  EXPECT_EQ(get(leaf.get(), "Small").type(), VT_I2);
}

TEST(RecordSupportEventsTest, WaitForEventsTellsWhetherItDeliveredAnything) {
  ObjectManager manager;
  ASSERT_FALSE(manager.compileMof("class Test_Event : __ExtrinsicEvent { };", "e.mof"));
  EXPECT_FALSE(manager.waitForEvents());
  ComPtr<IWbemServices> services = manager.services();
  ComPtr<IWbemClassObject> event = spawn(services.get(), "Test_Event");
  ComPtr<IWbemObjectSink> sink;
  ASSERT_EQ(services->QueryObjectSink(0, sink.put()), S_OK);
  IWbemClassObject* events[] = {event.get()};
  ASSERT_EQ(sink->Indicate(1, events), S_OK);
  EXPECT_TRUE(manager.waitForEvents());
  EXPECT_FALSE(manager.waitForEvents());
  // Settling with no work of consumers is one round.
  int asked = 0;
  manager.settle([&] { return ++asked < 0; });
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tessel::cim::testing
