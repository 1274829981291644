/*
 * Tests how ComObject counts references and answers QueryInterface, using Sink, a test object with
 * two sink interfaces whose destructor bumps a global counter. Each test makes a Sink with a
 * chosen lifetime policy, drives AddRef, Release and QueryInterface directly or through ComPtr,
 * and reads the global counters to see when the object died and how often the hooks ran. The
 * counters are shared by every test, so the fixture resets them first.
 */
#include "common/com_object.h"

#include <gtest/gtest.h>

#include "common/com_ptr.h"

namespace tessel {
namespace {

// Bumped only by Sink's destructor, so a change from 0 to 1 marks the exact Release that destroyed
// the object.
int destroyed = 0;
int hookAdds = 0;
int hookReleases = 0;

// Hook type for the lifetime policies: each static call bumps its global, so the tests can count
// one call per AddRef and per Release.
struct CountingHooks {
  static void referenceAdded() noexcept { ++hookAdds; }
  static void referenceReleased() noexcept { ++hookReleases; }
};

// Lifetime is the policy that decides on which Release the object deletes itself; the three pure
// overrides below only make Sink concrete.
template <class Lifetime>
class Sink final : public ComObject<Lifetime, IWbemProviderInitSink, IWbemObjectSink> {
 public:
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, LONG) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Indicate(LONG, IWbemClassObject**) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, HRESULT, BSTR, IWbemClassObject*) noexcept override {
    return S_OK;
  }

 private:
  // Private, so test code cannot delete a Sink directly and destruction can only come through
  // Release.
  ~Sink() override { ++destroyed; }
};

class ComObjectTest : public ::testing::Test {
 protected:
  // The counters are globals that outlive each test, so they start from zero here.
  void SetUp() override { destroyed = hookAdds = hookReleases = 0; }
};

TEST_F(ComObjectTest, QueryInterfaceFollowsTheListAndAddsAReference) {
  // A fresh object holds no reference; the AddRef below takes the first one.
  auto* object = new Sink<DestroyAtZero<>>();
  auto* init = static_cast<IWbemProviderInitSink*>(object);
  init->AddRef();

  // A non-null start value, so a null result after a failed query proves QueryInterface wrote the
  // out-parameter.
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  ASSERT_EQ(init->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(init));  // IUnknown is the first interface
  // Gives back the reference QueryInterface added, returning the count to 1.
  static_cast<IUnknown*>(out)->Release();

  ASSERT_EQ(init->QueryInterface(IID_IWbemObjectSink, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IWbemObjectSink*>(object)));
  // A result of 1 shows the query added exactly one reference to the one taken at the start.
  EXPECT_EQ(static_cast<IWbemObjectSink*>(out)->Release(), 1u);

  out = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(init->QueryInterface(IID_IWbemServices, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(init->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);

  EXPECT_EQ(destroyed, 0);
  // Releasing the last reference returns 0 and runs the destructor.
  EXPECT_EQ(init->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ComObjectTest, ComPtrSharesAndReleasesReferences) {
  ComPtr<IWbemProviderInitSink> first = make<Sink<DestroyAtZero<>>>();
  {
    ComPtr<IWbemProviderInitSink> copy = first;
    ComPtr<IWbemObjectSink> other = first.as<IWbemObjectSink>();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->AddRef(), 4u);  // make's, the copy's, as's and this one
    other->Release();
    EXPECT_TRUE(first.tryAs<IWbemObjectSink>());
    EXPECT_FALSE(first.tryAs<IWbemServices>());
    // An empty ComPtr answers false rather than failing.
    EXPECT_FALSE(ComPtr<IWbemObjectSink>().tryAs<IWbemServices>());
    HRESULT raised = S_OK;
    try {
      // Unlike tryAs, as reports a missing interface by throwing _com_error with the query's
      // status.
      first.as<IWbemServices>();
    } catch (const _com_error& error) {
      raised = error.Error();
    }
    EXPECT_EQ(raised, E_NOINTERFACE);
  }
  // The scope's copy and other have released their references; first still holds the object.
  EXPECT_EQ(destroyed, 0);
  *first.put() = nullptr;  // put() releases what it held
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ComObjectTest, HooksMoveWithEveryCountChange) {
  auto* object = new Sink<DestroyAtZero<CountingHooks>>();
  IUnknown* unknown = static_cast<IWbemProviderInitSink*>(object);
  EXPECT_EQ(unknown->AddRef(), 1u);
  EXPECT_EQ(unknown->AddRef(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(unknown->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(hookAdds, 2);
  EXPECT_EQ(hookReleases, 2);
}

// This policy decides from the count before the decrement. Trace: AddRef 0 to 1; Release returns 1
// and leaves 0 but keeps the object; AddRef again gives 1; Release returns 1; a further Release
// sees a prior count of 0 and destroys. Each of the three Releases calls the hook.
TEST_F(ComObjectTest, PriorCountPolicyOutlivesTheLastReference) {
  auto* object = new Sink<DestroyWhenPriorCountIsZero<CountingHooks>>();
  IUnknown* unknown = static_cast<IWbemProviderInitSink*>(object);
  EXPECT_EQ(unknown->AddRef(), 1u);
  EXPECT_EQ(unknown->Release(), 1u);  // the prior count
  EXPECT_EQ(destroyed, 0);            // still alive at count 0
  EXPECT_EQ(unknown->AddRef(), 1u);   // and usable
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(unknown->Release(), 0u);  // prior count 0: now it goes
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(hookReleases, 3);
}

}  // namespace
}  // namespace tessel
