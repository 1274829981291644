// IWbemServices: objects by name and path, enumeration, writing and deleting
// instances, and WMI's status codes for what does not exist.
#include "cim/internal/services.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

using ServicesTest = ManagerTest;

// A class looked up with a name in different case comes back with its defined spelling in __CLASS,
// and system classes resolve through the same call.
TEST_F(ServicesTest, GetObjectFindsClassesWithoutRegardToCase) {
  ComPtr<IWbemClassObject> klass = getObject(services_.get(), "test_MIDDLE");
  ASSERT_TRUE(klass);
  EXPECT_EQ(text(klass.get(), "__CLASS"), "Test_Middle");
  EXPECT_TRUE(getObject(services_.get(), "__EventFilter"));
}

TEST_F(ServicesTest, GetObjectFindsInstancesByPathInAnyKeyOrderAndCase) {
  // The key has a string, a uint32 and a boolean part, so the paths below exercise each kind of
  // key value.
  ComPtr<IWbemClassObject> pair = spawn(services_.get(), "Test_Pair");
  put(pair.get(), "Label", Value::fromString(w("Disk \"C\"")));
  put(pair.get(), "Number", Value::fromI4(-2));  // uint32 4294967294
  put(pair.get(), "On", Value::fromBool(true));
  ASSERT_EQ(services_->PutInstance(pair.get(), 0, nullptr, nullptr), S_OK);

  // The expected __PATH uses the server name read from the manager, so the test matches whichever
  // machine runs it.
  const std::string server = wideToUtf8(manager_.serverName());
  // Each of these paths must find the one instance. Keys may come in any order and case, and
  // string values match without regard to case. A uint32 key may be written in decimal, in hex or
  // quoted, and a boolean as TRUE or 1. A namespace prefix is accepted with backslashes or with
  // forward slashes.
  const char* found[] = {
      "Test_Pair.Label=\"Disk \\\"C\\\"\",Number=4294967294,On=TRUE",
      "test_pair.on=true,NUMBER=4294967294,label=\"DISK \\\"c\\\"\"",   // names and strings fold
      "Test_Pair.Number=\"4294967294\",On=1,Label=\"disk \\\"c\\\"\"",  // quoted number
      "Test_Pair.Number=0xFFFFFFFE,On=TRUE,Label=\"Disk \\\"C\\\"\"",
      "root\\cimv2:Test_Pair.Number=4294967294,On=TRUE,Label=\"Disk \\\"C\\\"\"",
      "//./root/cimv2:Test_Pair.Number=4294967294,On=TRUE,Label=\"Disk \\\"C\\\"\"",
  };
  for (const char* path : found) {
    // Starting from E_FAIL means a call that never sets the status fails the check.
    HRESULT hr = E_FAIL;
    ComPtr<IWbemClassObject> object = getObject(services_.get(), path, &hr);
    EXPECT_EQ(hr, S_OK) << path;
    // Label is read only when an object came back, so a failed lookup reports its status instead
    // of reading through a null object.
    if (object) {
      EXPECT_EQ(text(object.get(), "Label"), "Disk \"C\"") << path;
    }
  }
  // Looking up the fully qualified form returns that same text as __PATH: the server, then the
  // namespace, then the keys in name order with their quotes escaped.
  const std::string full =
      "\\\\" + server +
      "\\root\\cimv2:Test_Pair.Label=\"Disk \\\"C\\\"\",Number=4294967294,On=TRUE";
  EXPECT_EQ(text(getObject(services_.get(), full.c_str()).get(), "__PATH"), full);
}

TEST_F(ServicesTest, StatusCodesForWhatDoesNotExist) {
  // One real leaf separates a missing instance from a missing class in the cases below.
  putLeaf("alpha", 1);
  struct Case {
    const char* path;
    HRESULT expected;
  };
  // An unknown class named alone is not found, while an instance path on an unknown class is an
  // invalid class. Malformed syntax, a key the class lacks, missing keys and a value outside
  // uint32 all give an invalid object path, and an unknown namespace has its own status.
  const Case cases[] = {
      {"No_Such_Class", status(WBEM_E_NOT_FOUND)},
      {"No_Such_Class.Name=\"x\"", status(WBEM_E_INVALID_CLASS)},
      {"Test_Leaf.Name=\"beta\"", status(WBEM_E_NOT_FOUND)},
      {"Test_Leaf.Name=\"alpha\"", S_OK},
      {"Test_Base.Name=\"ALPHA\"", S_OK},  // an instance of a subclass, by its base
      {"Test_Pair.Name=\"alpha\"", status(WBEM_E_INVALID_OBJECT_PATH)},  // not a key of the class
      {"Test_Pair.Label=\"a\"", status(WBEM_E_INVALID_OBJECT_PATH)},     // keys missing
      {"Test_Pair.Label=\"a\",Number=-1,On=TRUE",
       status(WBEM_E_INVALID_OBJECT_PATH)},                          // out of range
      {"Test_Leaf.Name=alpha", status(WBEM_E_INVALID_OBJECT_PATH)},  // unquoted string
      {"Test_Leaf.Name=\"alpha", status(WBEM_E_INVALID_OBJECT_PATH)},
      {"Test_Leaf.Name=\"alpha\"x", status(WBEM_E_INVALID_OBJECT_PATH)},
      {"Test Leaf", status(WBEM_E_INVALID_OBJECT_PATH)},
      {"root\\other:Test_Leaf", status(WBEM_E_INVALID_NAMESPACE)},
  };
  // Each case also checks that an object comes back exactly when the status is S_OK.
  for (const Case& c : cases) {
    HRESULT hr = E_FAIL;
    ComPtr<IWbemClassObject> object = getObject(services_.get(), c.path, &hr);
    EXPECT_EQ(hr, c.expected) << c.path;
    EXPECT_EQ(static_cast<bool>(object), c.expected == S_OK) << c.path;
  }
  HRESULT hr = S_OK;
  // Enumerating an unknown class reports an invalid class rather than an empty result.
  enumerate(services_.get(), "No_Such_Class", 0, &hr);
  EXPECT_EQ(hr, status(WBEM_E_INVALID_CLASS));
}

TEST_F(ServicesTest, EnumerationIsDeepUnlessShallow) {
  putLeaf("one", 1);
  putLeaf("two", 2);
  // The pair belongs to an unrelated class, so the enumeration of Test_Base must leave it out.
  ComPtr<IWbemClassObject> pair = spawn(services_.get(), "Test_Pair");
  put(pair.get(), "Label", Value::fromString(w("p")));
  put(pair.get(), "Number", Value::fromI4(1));
  put(pair.get(), "On", Value::fromBool(false));
  ASSERT_EQ(services_->PutInstance(pair.get(), 0, nullptr, nullptr), S_OK);

  // Deep enumeration of Test_Base reaches both leaves through Test_Middle.
  const auto base = enumerate(services_.get(), "Test_Base");
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(text(base[0].get(), "Name"), "one");  // in the order created
  EXPECT_EQ(text(base[1].get(), "__CLASS"), "Test_Leaf");
  // Shallow enumeration returns only instances whose class is exactly the one named, so
  // Test_Middle has none and Test_Leaf keeps both.
  EXPECT_TRUE(enumerate(services_.get(), "Test_Middle", WBEM_FLAG_SHALLOW).empty());
  EXPECT_EQ(enumerate(services_.get(), "Test_Leaf", WBEM_FLAG_SHALLOW).size(), 2u);
  EXPECT_EQ(enumerate(services_.get(), "Test_Pair").size(), 1u);
}

TEST_F(ServicesTest, ClassEnumerationFollowsTheDerivation) {
  // Collects __CLASS from each class CreateClassEnum yields, in the order given; a null superclass
  // passes a null BSTR. The enumerator check stops the loop when the call failed and left it null.
  const auto classesUnder = [this](const char* superclass, LONG flags) {
    const UniqueBstr name = superclass == nullptr ? UniqueBstr() : bstr(superclass);
    ComPtr<IEnumWbemClassObject> enumerator;
    std::vector<std::string> names;
    EXPECT_EQ(services_->CreateClassEnum(name.get(), flags, nullptr, enumerator.put()), S_OK);
    ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    while (enumerator && enumerator->Next(0, 1, object.put(), &returned) == S_OK)
      names.push_back(text(object.get(), "__CLASS"));
    return names;
  };
  using Names = std::vector<std::string>;
  // A deep listing has every descendant with the parent before the child; a shallow one has direct
  // subclasses only, and the superclass name matches without regard to case.
  EXPECT_EQ(classesUnder("Test_Base", 0), (Names{"Test_Middle", "Test_Leaf"}));
  EXPECT_EQ(classesUnder("test_base", WBEM_FLAG_SHALLOW), (Names{"Test_Middle"}));
  EXPECT_EQ(classesUnder("Test_Leaf", 0), Names{});

  // A null name and an empty name both start at the top of the namespace. Shallow gives only root
  // classes; deep gives every class, system classes included.
  const Names roots = classesUnder(nullptr, WBEM_FLAG_SHALLOW);
  const Names all = classesUnder("", 0);
  const auto has = [](const Names& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(has(roots, "Test_Base") && has(roots, "Test_Pair"));
  EXPECT_FALSE(has(roots, "Test_Middle"));
  EXPECT_TRUE(has(all, "Test_Leaf") && has(all, "__EventFilter"));
  EXPECT_GT(all.size(), roots.size());

  // A non-null pointer value, so the check after the failing call shows that the method cleared
  // its output.
  IEnumWbemClassObject* enumerator = reinterpret_cast<IEnumWbemClassObject*>(0xdeadbeef);
  const UniqueBstr unknown = bstr("No_Such_Class");
  EXPECT_EQ(services_->CreateClassEnum(unknown.get(), 0, nullptr, &enumerator),
            status(WBEM_E_INVALID_CLASS));
  EXPECT_EQ(enumerator, nullptr);
}

TEST_F(ServicesTest, NextHonoursCountAndAnswersFalseWhenFewerRemain) {
  // Three leaves: two are read, then four are asked for.
  for (const char* name : {"a", "b", "c"}) putLeaf(name, 0);
  ComPtr<IEnumWbemClassObject> enumerator;
  const UniqueBstr name = bstr("Test_Leaf");
  ASSERT_EQ(services_->CreateInstanceEnum(name.get(), 0, nullptr, enumerator.put()), S_OK);

  IWbemClassObject* objects[4] = {};
  ULONG returned = 99;
  // A negative timeout other than WBEM_INFINITE (-1 as a LONG) is rejected, here with -2.
  EXPECT_EQ(enumerator->Next(-2, 1, objects, &returned), status(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(enumerator->Next(0, 2, objects, &returned), status(WBEM_S_NO_ERROR));  // no wait needed
  EXPECT_EQ(returned, 2u);
  // Next hands over one reference per object returned, so each must be released.
  for (ULONG i = 0; i < returned; ++i) objects[i]->Release();
  // Asking for more than remain returns what is left with WBEM_S_FALSE instead of waiting. The
  // call after that returns none, whatever the timeout.
  EXPECT_EQ(enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 4, objects, &returned),
            status(WBEM_S_FALSE));
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(text(objects[0], "Name"), "c");
  objects[0]->Release();
  EXPECT_EQ(enumerator->Next(1000, 1, objects, &returned), status(WBEM_S_FALSE));
  EXPECT_EQ(returned, 0u);

  // After Reset and a Skip of two, the clone starts from the original's position, so its first
  // object is the third leaf.
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Skip(static_cast<LONG>(WBEM_INFINITE), 2), S_OK);
  ComPtr<IEnumWbemClassObject> copy;
  ASSERT_EQ(enumerator->Clone(copy.put()), S_OK);
  EXPECT_EQ(copy->Next(static_cast<LONG>(WBEM_INFINITE), 1, objects, &returned), S_OK);
  EXPECT_EQ(text(objects[0], "Name"), "c");
  objects[0]->Release();
}

TEST_F(ServicesTest, PutInstanceCreatesUpdatesAndChecks) {
  putLeaf("alpha", 1);
  putLeaf("ALPHA", 2);  // the same key: an update
  // The keys match without regard to case, so only one instance remains, holding the second
  // write's count and its spelling of the name.
  const auto leaves = enumerate(services_.get(), "Test_Leaf");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(get(leaves[0].get(), "Count").variant().lVal, 2);
  EXPECT_EQ(text(leaves[0].get(), "Name"), "ALPHA");

  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  // An instance whose key was never set is refused as an illegal null.
  EXPECT_EQ(services_->PutInstance(leaf.get(), 0, nullptr, nullptr), status(WBEM_E_ILLEGAL_NULL));
  put(leaf.get(), "Name", Value::fromString(w("alpha")));
  // CREATE_ONLY fails on a key that exists ("alpha" matches "ALPHA"), and UPDATE_ONLY fails on one
  // that does not.
  EXPECT_EQ(services_->PutInstance(leaf.get(), WBEM_FLAG_CREATE_ONLY, nullptr, nullptr),
            status(WBEM_E_ALREADY_EXISTS));
  put(leaf.get(), "Name", Value::fromString(w("new")));
  EXPECT_EQ(services_->PutInstance(leaf.get(), WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr),
            status(WBEM_E_NOT_FOUND));

  // An instance of Test_Base itself cannot be written, though its leaf subclass can. Passing the
  // class object or null is an invalid parameter.
  ComPtr<IWbemClassObject> base = getObject(services_.get(), "Test_Base");
  ComPtr<IWbemClassObject> abstractInstance;
  ASSERT_EQ(base->SpawnInstance(0, abstractInstance.put()), S_OK);
  put(abstractInstance.get(), "Name", Value::fromString(w("x")));
  EXPECT_EQ(services_->PutInstance(abstractInstance.get(), 0, nullptr, nullptr),
            status(WBEM_E_INVALID_OPERATION));
  EXPECT_EQ(services_->PutInstance(base.get(), 0, nullptr, nullptr),
            status(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(services_->PutInstance(nullptr, 0, nullptr, nullptr), status(WBEM_E_INVALID_PARAMETER));
}

// Deleting through the base class in other case removes the leaf; a second delete finds nothing; a
// key with no value is a malformed path.
TEST_F(ServicesTest, DeleteInstanceRemovesByPath) {
  putLeaf("alpha", 1);
  const UniqueBstr path = bstr("Test_Base.Name=\"Alpha\"");
  EXPECT_EQ(services_->DeleteInstance(path.get(), 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(services_->DeleteInstance(path.get(), 0, nullptr, nullptr), status(WBEM_E_NOT_FOUND));
  EXPECT_TRUE(enumerate(services_.get(), "Test_Leaf").empty());
  const UniqueBstr bad = bstr("Test_Leaf.Name=");
  EXPECT_EQ(services_->DeleteInstance(bad.get(), 0, nullptr, nullptr),
            status(WBEM_E_INVALID_OBJECT_PATH));
}

TEST_F(ServicesTest, UnsupportedMethodsSaySo) {
  // The same non-null values make each unsupported call show that it clears its output pointer.
  IEnumWbemClassObject* enumerator = reinterpret_cast<IEnumWbemClassObject*>(0xdeadbeef);
  const UniqueBstr wql = bstr("WQL");
  const UniqueBstr query = bstr("SELECT * FROM Test_Leaf");
  EXPECT_EQ(services_->ExecNotificationQuery(wql.get(), query.get(), 0, nullptr, &enumerator),
            status(WBEM_E_NOT_SUPPORTED));
  EXPECT_EQ(enumerator, nullptr);
  IWbemServices* other = reinterpret_cast<IWbemServices*>(0xdeadbeef);
  EXPECT_EQ(services_->OpenNamespace(query.get(), 0, nullptr, &other, nullptr),
            status(WBEM_E_NOT_SUPPORTED));
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(services_->PutClass(nullptr, 0, nullptr, nullptr), status(WBEM_E_NOT_SUPPORTED));
  EXPECT_EQ(services_->ExecMethod(query.get(), wql.get(), 0, nullptr, nullptr, nullptr, nullptr),
            status(WBEM_E_NOT_SUPPORTED));
}

}  // namespace
}  // namespace tessel::cim::testing
