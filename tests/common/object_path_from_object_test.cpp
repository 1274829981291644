// Paths built from the class objects of the embedded CIM object manager:
// instances and classes, and objects whose class name or key value cannot
// be read.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/com_object.h"
#include "common/errors.h"
#include "common/object_path.h"
#include "common/text_conversion.h"
#include "tests/cim/cim_test_support.h"

namespace tessel {
namespace {

using cim::Value;
using cim::testing::ManagerTest;
using cim::testing::put;
using cim::testing::spawn;
using cim::testing::w;

// Wraps a real object and answers Get of one property with a value the
// platform cannot clear, so that reading that property fails.
class UnreadableProperty final : public ComObject<DestroyAtZero<>, IWbemClassObject> {
 public:
  // Holds a reference to the wrapped object for its whole life, along with the exact property name
  // whose reads should break.
  UnreadableProperty(ComPtr<IWbemClassObject> inner, WideString name)
      : inner_(std::move(inner)), name_(std::move(name)) {}

  // For the chosen name the call reports success but writes only an invalid vt and leaves type and
  // flavor untouched. The reader therefore fails when it handles the value rather than on the
  // call. Every other name is answered by the wrapped object.
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                LONG* flavor) noexcept override {
    if (name_ == name) {
      value->vt = 0x7FFF;  // no such type: VariantClear refuses it
      return WBEM_S_NO_ERROR;
    }
    return inner_->Get(name, flags, value, type, flavor);
  }
  // Forwarded unchanged, so key names are still found from the real class.
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifier, LONG flags, VARIANT* value,
                                     SAFEARRAY** names) noexcept override {
    return inner_->GetNames(qualifier, flags, value, names);
  }

  // Nothing else is asked of it.
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EndEnumeration() noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR,
                                                    IWbemQualifierSet**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**,
                                      IWbemClassObject**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                      IWbemClassObject*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                       IWbemClassObject**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) noexcept override { return E_NOTIMPL; }

 private:
  ComPtr<IWbemClassObject> inner_;
  WideString name_;
};

class ObjectPathFromObject : public ManagerTest {
 protected:
  // Stores a Test_Pair with its three keys and reads it back by path. Tests thus get the stored
  // object, with the system properties the manager fills in. Each call puts the same keys again.
  ComPtr<IWbemClassObject> storedPair() {
    ComPtr<IWbemClassObject> pair = spawn(services_.get(), "Test_Pair");
    EXPECT_EQ(put(pair.get(), "Label", Value::fromString(w("Fan 2"))), S_OK);
    EXPECT_EQ(put(pair.get(), "Number", Value::fromI4(7)), S_OK);
    EXPECT_EQ(put(pair.get(), "On", Value::fromBool(true)), S_OK);
    EXPECT_EQ(services_->PutInstance(pair.get(), 0, nullptr, nullptr), S_OK);
    return cim::testing::getObject(services_.get(), R"(Test_Pair.Label="Fan 2",Number=7,On=TRUE)");
  }
};

TEST_F(ObjectPathFromObject, InstanceGivesServerNamespaceClassAndKeys) {
  const ComPtr<IWbemClassObject> pair = storedPair();
  ASSERT_TRUE(pair);
  const ObjectPath path(pair.get());
  EXPECT_EQ(path.server(), wideToUtf8(manager_.serverName()));
  EXPECT_EQ(path.nameSpace(), R"(root\cimv2)");
  EXPECT_EQ(path.modelClass(), "Test_Pair");
  EXPECT_EQ(path.keys().count(), 3u);
  // Key lookup ignores case, so "label" finds Label.
  EXPECT_EQ(path.keys().value("label"), "Fan 2");
  EXPECT_EQ(path.keys().value("Number"), "7");
  EXPECT_EQ(path.keys().value("On"), "-1");  // a boolean as the platform writes it

  // The manager's own __PATH names the same object.
  const std::string managerPath = cim::testing::text(pair.get(), "__PATH");
  // The boolean key is removed from both paths before comparing, so only server, namespace, class,
  // Label and Number take part.
  ObjectPath parsed(managerPath);
  parsed.keys().remove("On");
  ObjectPath withoutFlag = path;
  withoutFlag.keys().remove("On");
  EXPECT_EQ(parsed.compare(withoutFlag), 0) << managerPath;
}

// A class object has no key values, so each key name is written bare, separated by commas, in name
// order.
TEST_F(ObjectPathFromObject, ClassGivesItsKeyNamesWithEmptyValues) {
  const ComPtr<IWbemClassObject> klass = cim::testing::getObject(services_.get(), "Test_Pair");
  ASSERT_TRUE(klass);
  const ObjectPath path(klass.get());
  EXPECT_EQ(path.modelClass(), "Test_Pair");
  EXPECT_EQ(path.keys().toText(), "Label,Number,On");
  const ComPtr<IWbemClassObject> keyless = cim::testing::getObject(services_.get(), "Test_Leaf");
  EXPECT_EQ(ObjectPath(keyless.get()).keys().count(), 1u);  // Name, from Test_Base
}

TEST_F(ObjectPathFromObject, FailuresRaiseTheirTexts) {
  struct Case {
    const char* property;
    const char* error;
  };
  const Case cases[] = {
      {"__CLASS", message::kFailedToGetClassName},
      {"Number", message::kCouldNotGetKeyValue},
  };
  // Each case wraps a freshly stored pair so that only the named property fails. Construction must
  // throw invalid_argument with that message, and ADD_FAILURE records a failure if it does not.
  for (const auto& c : cases) {
    ComPtr<IWbemClassObject> broken = make<UnreadableProperty>(storedPair(), w(c.property));
    try {
      ObjectPath path(broken.get());
      ADD_FAILURE() << c.property << ": built " << path.toText();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error) << c.property;
    }
  }
  // An unreadable server or namespace is only left empty.
  ComPtr<IWbemClassObject> noServer = make<UnreadableProperty>(storedPair(), w("__SERVER"));
  // Unlike the class name and the key values, a failed server read does not throw.
  EXPECT_EQ(ObjectPath(noServer.get()).server(), "");

  // A system class name is no identifier of ours.
  const ComPtr<IWbemClassObject> filter = spawn(services_.get(), "__EventFilter");
  ASSERT_TRUE(filter);
  // Spawning from a system class gives an object whose class name starts with underscores, which
  // the constructor rejects just as the table rejects the text "__EventFilter".
  EXPECT_THROW(ObjectPath{filter.get()}, std::invalid_argument);
  try {
    // The cast makes the argument a class-object pointer, which selects that constructor. A null
    // object throws with an empty message.
    ObjectPath path(static_cast<IWbemClassObject*>(nullptr));
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "");
  }
}

}  // namespace
}  // namespace tessel
