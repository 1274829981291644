// What COM entry points answer when their work fails: the status that each
// contract names for the failure, never one stand-in status for every kind.
// The object manager's Put answers a VARIANT that no CIM type can hold with
// WBEM_E_TYPE_MISMATCH, as WMI does; the servers' class factory answers
// E_OUTOFMEMORY whatever stops it from making a provider.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "common/com_object.h"
#include "common/errors.h"
#include "server/provider_class_factory.h"
#include "tests/cim/cim_test_support.h"

namespace tessel {
namespace {

using cim::status;
using cim::testing::getObject;
using cim::testing::ManagerTest;
using cim::testing::spawn;
using cim::testing::w;
using server::LockServerMode;
using server::ProviderClassFactory;

IUnknown* raiseAllocation() {
  throw std::bad_alloc();
}
IUnknown* raisePlatformFailure() {
  throwPlatformFailure(E_ACCESSDENIED);
}
IUnknown* raiseInvalidArgument() {
  throwInvalidArgument(message::kInvalidModelClass);
}
IUnknown* raiseAnythingElse() {
  throw 42;
}
IUnknown* makeNothing() {
  return nullptr;
}

// CreateInstance of a factory whose provider creation is `create`; the
// out-parameter must be null after a failure.
HRESULT createWith(ProviderClassFactory::CreateProvider create) {
  const ComPtr<IClassFactory> factory =
      make<ProviderClassFactory>(create, LockServerMode::ServerLock);
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, &out);
  EXPECT_EQ(out, nullptr);
  return hr;
}

struct Row {
  const char* entryPoint;
  const char* failure;
  std::function<HRESULT()> call;
  HRESULT expected;
};

using EntryPointTest = ManagerTest;

TEST_F(EntryPointTest, EachFailureAnswersWithTheStatusOfItsContract) {
  const ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  const ComPtr<IWbemClassObject> klass = getObject(services_.get(), "Test_Pair");
  ASSERT_TRUE(leaf && klass);

  // VARIANTs that no property can hold.  The vector is no VARIANT type at
  // all (the platform refuses to copy or clear it, so it stays a bare
  // VARIANT); the others are VARIANT types without a CIM type.
  VARIANT vector;
  VariantInit(&vector);
  vector.vt = static_cast<VARTYPE>(VT_VECTOR | VT_I4);
  VariantHolder dispatch;
  dispatch.receive()->vt = VT_DISPATCH;  // a null IDispatch
  VariantHolder dispatchArray;
  VARIANT* filled = dispatchArray.receive();
  filled->vt = VT_ARRAY | VT_DISPATCH;
  filled->parray = SafeArrayCreateVector(VT_DISPATCH, 0, 1);
  ASSERT_NE(filled->parray, nullptr);
  VariantHolder number;
  filled = number.receive();
  filled->vt = VT_I4;
  filled->lVal = 5;

  const auto put = [](IWbemClassObject* object, const char* name, VARIANT* value) {
    return [=] { return object->Put(w(name).c_str(), 0, value, 0); };
  };
  const HRESULT mismatch = status(WBEM_E_TYPE_MISMATCH);
  const Row rows[] = {
      {"Put sint32", "not a VARIANT type", put(leaf.get(), "Count", &vector), mismatch},
      {"Put sint32", "VT_DISPATCH", put(leaf.get(), "Count", dispatch.in()), mismatch},
      {"Put string[]", "array of VT_DISPATCH", put(leaf.get(), "Tags", dispatchArray.in()),
       mismatch},
      {"Put object", "VT_DISPATCH", put(leaf.get(), "Embedded", dispatch.in()), mismatch},
      {"Put new class property", "not a VARIANT type", put(klass.get(), "Extra", &vector),
       mismatch},
      {"Put new class property", "array of VT_DISPATCH",
       put(klass.get(), "Extra", dispatchArray.in()), mismatch},
      {"Put sint32", "none (the case that works)", put(leaf.get(), "Count", number.in()), S_OK},
      {"CreateInstance", "allocation", [] { return createWith(raiseAllocation); }, E_OUTOFMEMORY},
      {"CreateInstance", "platform failure", [] { return createWith(raisePlatformFailure); },
       E_OUTOFMEMORY},
      {"CreateInstance", "invalid argument", [] { return createWith(raiseInvalidArgument); },
       E_OUTOFMEMORY},
      {"CreateInstance", "anything else", [] { return createWith(raiseAnythingElse); },
       E_OUTOFMEMORY},
      {"CreateInstance", "no provider", [] { return createWith(makeNothing); }, E_OUTOFMEMORY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.entryPoint) + ", " + row.failure);
    EXPECT_EQ(row.call(), row.expected);
  }
  // A refused Put changed nothing.
  EXPECT_EQ(cim::testing::get(leaf.get(), "Count").variant().lVal, 5);
  HRESULT found = S_OK;
  cim::testing::get(klass.get(), "Extra", &found);
  EXPECT_EQ(found, status(WBEM_E_NOT_FOUND));
}

}  // namespace
}  // namespace tessel
