// The fixture of the provider's tests: a machine state of the test's own,
// the multithreaded apartment, the object manager with the suite's schema
// as the provider's namespace, a sink that records what a request hands
// it, and the provider made and initialised as WMI makes it.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "aolprov/aol_provider.h"
#include "cim/object_manager.h"
#include "cim/value.h"
#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/server_lock.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "tests/aolprov/fake_agent.h"
#include "tests/support/machine_prefix.h"

#ifndef TESSEL_SCHEMA_DIR
#error "TESSEL_SCHEMA_DIR names the folder of suite.mof"
#endif

namespace tessel::aolprov::testing {

// A WMI status as an HRESULT (the platform declares them as enumerators).
constexpr HRESULT wbem(long long status) {
  return static_cast<HRESULT>(static_cast<DWORD>(status));
}

inline UniqueBstr bstr(const std::string& utf8) {
  const WideString wide = utf8ToWide(utf8);
  return UniqueBstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

// A copy of each object at Indicate and every SetStatus, from any thread.
class RecordingSink final : public ComObject<DestroyAtZero<>, IWbemObjectSink> {
 public:
  HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) noexcept override {
    std::lock_guard lock(mutex_);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IWbemClassObject> copy;
      if (objects[i] != nullptr) objects[i]->Clone(copy.put());
      objects_.push_back(copy);
    }
    return WBEM_S_NO_ERROR;
  }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR,
                                      IWbemClassObject*) noexcept override {
    std::lock_guard lock(mutex_);
    statuses_.push_back({flags, result});
    return WBEM_S_NO_ERROR;
  }

  std::vector<ComPtr<IWbemClassObject>> objects() {
    std::lock_guard lock(mutex_);
    return objects_;
  }
  // The results of the SetStatus calls, in order.
  std::vector<HRESULT> results() {
    std::lock_guard lock(mutex_);
    std::vector<HRESULT> out;
    for (const auto& s : statuses_) out.push_back(s.second);
    return out;
  }
  std::vector<LONG> flags() {
    std::lock_guard lock(mutex_);
    std::vector<LONG> out;
    for (const auto& s : statuses_) out.push_back(s.first);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<ComPtr<IWbemClassObject>> objects_;
  std::vector<std::pair<LONG, HRESULT>> statuses_;
};

class InitSink final : public ComObject<DestroyAtZero<>, IWbemProviderInitSink> {
 public:
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status, LONG flags) noexcept override {
    calls.push_back({status, flags});
    return S_OK;
  }
  std::vector<std::pair<LONG, LONG>> calls;
};

// The value of `name` on `object`.
inline cim::Value property(IWbemClassObject* object, const char* name) {
  VariantHolder holder;
  object->Get(utf8ToWide(name).c_str(), 0, holder.receive(), nullptr, nullptr);
  return cim::Value(holder.get());
}

// The value of `name` on `object` as "<type>:<value>": "BSTR:AOL", "I2:4",
// "I4:30", "BOOL:true", "NULL", "EMPTY".
inline std::string shown(IWbemClassObject* object, const char* name) {
  VariantHolder holder;
  object->Get(utf8ToWide(name).c_str(), 0, holder.receive(), nullptr, nullptr);
  const VARIANT& v = holder.get();
  switch (v.vt) {
    case VT_BSTR:
      return "BSTR:" + wideToUtf8(WideString(v.bstrVal, SysStringLen(v.bstrVal)));
    case VT_I2:
      return "I2:" + std::to_string(v.iVal);
    case VT_I4:
      return "I4:" + std::to_string(v.lVal);
    case VT_BOOL:
      return v.boolVal == VARIANT_TRUE ? "BOOL:true" : v.boolVal == 0 ? "BOOL:false" : "BOOL:?";
    case VT_NULL:
      return "NULL";
    case VT_EMPTY:
      return "EMPTY";
    default:
      return "VT" + std::to_string(v.vt);
  }
}

// A provider as the factory makes it: one reference, and the object is
// destroyed after the last reference anyone holds (Release answers the prior
// count, so the object goes only at one Release beyond the balance; the
// server lock that Release gives back is taken first to keep the count
// balanced).
class ProviderHandle {
 public:
  // The product's 12 pauses, each 20 ms instead of 5000 ms.
  static constexpr RegistrationSchedule kQuickSchedule{12, 20};

  explicit ProviderHandle(RegistrationSchedule schedule = kQuickSchedule)
      : provider_(new AolProvider(schedule)) {
    primary()->AddRef();
  }
  ~ProviderHandle() {
    primary()->Release();
    ServerLock().lock();
    primary()->Release();
  }
  ProviderHandle(const ProviderHandle&) = delete;
  ProviderHandle& operator=(const ProviderHandle&) = delete;

  IWbemProviderInit* primary() const { return provider_; }
  IWbemServices* services() const { return provider_; }
  IWbemEventProvider* events() const { return provider_; }
  IAgentEvents* callback() const { return provider_; }

 private:
  AolProvider* provider_;
};

class AolprovTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ServerLock first;
    first.reset();
    const std::string dir = TESSEL_SCHEMA_DIR;
    const auto error = manager_.compileMofFile(dir + "/suite.mof");
    ASSERT_FALSE(error) << error->text();
    ns_ = manager_.services();
    ASSERT_TRUE(ns_);
  }

  // Waits until every provider of the test is gone and every registration
  // thread has ended, so that none outlives the test; fails after ten
  // seconds.
  void TearDown() override {
    for (int i = 0; i < 2000 && ServerLock::count() != 0; ++i) Sleep(5);
    EXPECT_EQ(ServerLock::count(), 0) << "a provider reference or thread was left behind";
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    CoUninitialize();
  }

  // A provider initialised with the namespace.
  std::unique_ptr<ProviderHandle> initialisedProvider() {
    auto provider = std::make_unique<ProviderHandle>();
    ComPtr<InitSink> init(new InitSink());
    EXPECT_EQ(provider->primary()->Initialize(nullptr, 0, nullptr, nullptr, ns_.get(), nullptr,
                                              init.get()),
              WBEM_S_NO_ERROR);
    return provider;
  }

  // GetObjectAsync of `path` into a new sink; `hr` gets the return.
  ComPtr<RecordingSink> get(ProviderHandle& provider, const std::string& path,
                            HRESULT* hr = nullptr) {
    ComPtr<RecordingSink> sink(new RecordingSink());
    const UniqueBstr text = bstr(path);
    const HRESULT result = provider.services()->GetObjectAsync(text.get(), 0, nullptr, sink.get());
    if (hr != nullptr) *hr = result;
    return sink;
  }

  // An instance of `className` with the given properties.
  ComPtr<IWbemClassObject> instance(const char* className) {
    ComPtr<IWbemClassObject> klass;
    const UniqueBstr name = bstr(className);
    EXPECT_EQ(ns_->GetObject(name.get(), 0, nullptr, klass.put(), nullptr), WBEM_S_NO_ERROR);
    ComPtr<IWbemClassObject> object;
    if (klass) klass->SpawnInstance(0, object.put());
    return object;
  }

  static void set(IWbemClassObject* object, const char* name, const cim::Value& value) {
    ASSERT_EQ(object->Put(utf8ToWide(name).c_str(), 0, const_cast<VARIANT*>(&value.variant()), 0),
              WBEM_S_NO_ERROR)
        << name;
  }

  ComPtr<RecordingSink> put(ProviderHandle& provider, IWbemClassObject* object,
                            HRESULT* hr = nullptr) {
    ComPtr<RecordingSink> sink(new RecordingSink());
    const HRESULT result = provider.services()->PutInstanceAsync(object, 0, nullptr, sink.get());
    if (hr != nullptr) *hr = result;
    return sink;
  }

  ComPtr<RecordingSink> exec(ProviderHandle& provider, const std::string& path,
                             const std::string& method, HRESULT* hr = nullptr) {
    ComPtr<RecordingSink> sink(new RecordingSink());
    const UniqueBstr p = bstr(path);
    const UniqueBstr m = bstr(method);
    const HRESULT result =
        provider.services()->ExecMethodAsync(p.get(), m.get(), 0, nullptr, nullptr, sink.get());
    if (hr != nullptr) *hr = result;
    return sink;
  }

  test::MachinePrefix prefix_;
  cim::ObjectManager manager_;
  ComPtr<IWbemServices> ns_;
};

}  // namespace tessel::aolprov::testing
