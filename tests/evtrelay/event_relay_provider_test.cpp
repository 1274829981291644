/*
 * Checks the event relay provider's COM behaviour directly: which interfaces it answers, and how
 * each reference moves the server lock. It also checks that the last release posts a quit message,
 * that Initialize holds the namespace and reports to its sink, and what FindConsumer and
 * IndicateToConsumer return. Providers are made as the class factory makes them, with one
 * reference taken. Each test releases its references itself, so the fixture's end-of-test wait for
 * a zero server lock holds.
 */
#include "evtrelay/event_relay_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/evtrelay/fake_class_object.h"

namespace tessel::evtrelay {
namespace {

using testing::EvtrelayTest;

class InitSink final : public ComObject<DestroyAtZero<>, IWbemProviderInitSink> {
 public:
  // Records every status and flags pair, so a test can compare what Initialize reported.
  HRESULT STDMETHODCALLTYPE SetStatus(LONG lStatus, LONG lFlags) noexcept override {
    statuses.push_back({lStatus, lFlags});
    return WBEM_S_NO_ERROR;
  }
  std::vector<std::pair<LONG, LONG>> statuses;
};

// The reference count of `object` as it stands.
ULONG referencesOf(IUnknown* object) {
  // AddRef then Release leaves the count as it was, and Release returns that count.
  object->AddRef();
  return object->Release();
}

class EventRelayProviderTest : public EvtrelayTest {
 protected:
  // A new provider with one reference, as the class factory hands it out.
  static IWbemProviderInit* newProvider() {
    // new alone leaves the count at zero, and the AddRef gives the one reference the test later
    // releases.
    IWbemProviderInit* provider = new EventRelayProvider();
    provider->AddRef();
    return provider;
  }
};

TEST_F(EventRelayProviderTest, InterfaceTableAndReferenceCountsMoveTheServerLock) {
  IWbemProviderInit* provider = newProvider();
  // The single reference already holds one server lock.
  EXPECT_EQ(ServerLock::count(), 1);

  struct Case {
    const IID* iid;
    bool supported;
  };
  const Case cases[] = {
      {&IID_IUnknown, true},
      {&IID_IWbemProviderInit, true},
      {&IID_IWbemEventConsumerProvider, true},
      {&IID_IWbemUnboundObjectSink, true},
      {&IID_IWbemEventProvider, false},
      {&IID_IWbemServices, false},
      {&IID_IClassFactory, false},
  };
  std::vector<void*> interfaces;
  for (const Case& c : cases) {
    // Preset to a non-null marker, so the test can see that a refused query writes null into out.
    void* out = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0xdeadbeef));
    const HRESULT hr = provider->QueryInterface(*c.iid, &out);
    if (c.supported) {
      EXPECT_EQ(hr, S_OK);
      ASSERT_NE(out, nullptr);
      interfaces.push_back(out);
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
  }
  // IUnknown is the provider-init interface; the other two are distinct.
  EXPECT_EQ(interfaces[0], static_cast<void*>(provider));
  EXPECT_EQ(interfaces[1], static_cast<void*>(provider));
  EXPECT_NE(interfaces[2], interfaces[1]);
  EXPECT_NE(interfaces[3], interfaces[2]);
  // The four successful queries added four references, so the lock count is five.
  EXPECT_EQ(ServerLock::count(), 5);  // one lock per reference

  // Releasing them in order returns 4, 3, 2 and 1. The lock falls back to 1, and no quit message
  // is posted while the provider lives.
  ULONG expected = 4;
  for (void* out : interfaces) EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), expected--);
  EXPECT_EQ(ServerLock::count(), 1);
  EXPECT_EQ(takeQuitMessages(), 0);
  EXPECT_EQ(provider->Release(), 0u);  // destroyed
  EXPECT_EQ(ServerLock::count(), 0);
  // The final release brings the lock to zero and posts one WM_QUIT to this thread, which the
  // fixture established as the main thread.
  EXPECT_EQ(takeQuitMessages(), 1);
}

TEST_F(EventRelayProviderTest, InitializeKeepsTheNamespaceAndReportsInitialized) {
  const ULONG before = referencesOf(services_.get());
  IWbemProviderInit* provider = newProvider();
  ComPtr<InitSink> sink = make<InitSink>();
  EXPECT_EQ(
      provider->Initialize(nullptr, 0, nullptr, nullptr, services_.get(), nullptr, sink.get()),
      WBEM_S_NO_ERROR);
  // Initialize keeps exactly one reference to the namespace.
  EXPECT_EQ(referencesOf(services_.get()), before + 1);
  EXPECT_EQ(provider->Initialize(nullptr, 0, nullptr, nullptr, nullptr, nullptr, sink.get()),
            WBEM_S_NO_ERROR);  // without a namespace: still initialised
  const std::vector<std::pair<LONG, LONG>> reported = {{WBEM_S_INITIALIZED, 0},
                                                       {WBEM_S_INITIALIZED, 0}};
  EXPECT_EQ(sink->statuses, reported);
  provider->Release();
  EXPECT_EQ(referencesOf(services_.get()), before);  // released with the provider
}

TEST_F(EventRelayProviderTest, OneSinkServesEveryConsumer) {
  IWbemProviderInit* provider = newProvider();
  ComPtr<IWbemEventConsumerProvider> consumers;
  ASSERT_EQ(provider->QueryInterface(IID_IWbemEventConsumerProvider, consumers.putVoid()), S_OK);
  IWbemUnboundObjectSink* first = nullptr;
  IWbemUnboundObjectSink* second = nullptr;
  ASSERT_EQ(consumers->FindConsumer(consumer("log").get(), &first), S_OK);
  const ULONG afterFirst = referencesOf(provider);
  ASSERT_EQ(consumers->FindConsumer(consumer("sms").get(), &second), S_OK);
  // Both consumer names get the same sink pointer, and each FindConsumer call adds one reference
  // to the provider.
  EXPECT_EQ(first, second);
  EXPECT_EQ(referencesOf(provider), afterFirst + 1);
  first->Release();
  second->Release();
  // Every interface pointer is released first, so the provider's own release is the last and
  // returns 0.
  consumers.reset();
  EXPECT_EQ(provider->Release(), 0u);
}

TEST_F(EventRelayProviderTest, NoObjectsStartNoThread) {
  IWbemProviderInit* provider = newProvider();
  ComPtr<IWbemUnboundObjectSink> sink;
  ASSERT_EQ(provider->QueryInterface(IID_IWbemUnboundObjectSink, sink.putVoid()), S_OK);
  ComPtr<IWbemClassObject> fan = event("VELSYS_FanEvent", 0, "not delivered");
  IWbemClassObject* objects[] = {fan.get()};
  const LONG locks = ServerLock::count();
  // A count of 0 or -1 returns success. The unchanged lock count shows no intake thread was
  // started, and the log stays empty.
  EXPECT_EQ(sink->IndicateToConsumer(consumer("log").get(), 0, objects), WBEM_S_NO_ERROR);
  EXPECT_EQ(sink->IndicateToConsumer(consumer("log").get(), -1, objects), WBEM_S_NO_ERROR);
  EXPECT_EQ(ServerLock::count(), locks);
  sink.reset();
  provider->Release();
  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_TRUE(test::applicationLog().empty());
}

}  // namespace
}  // namespace tessel::evtrelay
