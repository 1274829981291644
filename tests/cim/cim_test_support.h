// Helpers for the object manager's tests: wide text from ASCII, property
// access in one call, a fixture manager with a small three-level schema, and
// a consumer provider that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cim/object_manager.h"
#include "cim/status.h"
#include "cim/value.h"
#include "common/ascii.h"
#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"

namespace tessel::cim::testing {

// Shorthand used by the helpers below for property names and paths, which are plain ASCII.
inline WideString w(const char* ascii) {
  return widen(ascii);
}

// The string goes UTF-8 to wide to BSTR, and the explicit length makes the BSTR's length match the
// converted text exactly.
inline UniqueBstr bstr(const char* text) {
  const WideString wide = utf8ToWide(text);
  return UniqueBstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

// The value of `name` on `object`, and the status of Get in `hr`.
inline Value get(IWbemClassObject* object, const char* name, HRESULT* hr = nullptr,
                 CIMTYPE* type = nullptr) {
  VariantHolder holder;
  // The holder receives the VARIANT even when Get fails, so a failed lookup still yields a Value;
  // callers that care must pass hr.
  const HRESULT result = object->Get(w(name).c_str(), 0, holder.receive(), type, nullptr);
  if (hr != nullptr) *hr = result;
  return Value(holder.get());
}

// The string value of `name` as UTF-8; "<null>" or "<type N>" otherwise.
inline std::string text(IWbemClassObject* object, const char* name) {
  const Value v = get(object, name);
  if (v.isNull()) return "<null>";
  // Values that are neither null nor strings report their numeric variant type, so a test failure
  // shows what arrived.
  if (const auto s = v.asString()) return wideToUtf8(*s);
  return "<type " + std::to_string(v.type()) + ">";
}

inline HRESULT put(IWbemClassObject* object, const char* name, const Value& value,
                   CIMTYPE type = 0) {
  // A type of 0 leaves the CIM type to the object, as is done for existing properties.
  return object->Put(w(name).c_str(), 0, value.in(), type);
}

inline ComPtr<IWbemClassObject> getObject(IWbemServices* services, const char* path,
                                          HRESULT* hr = nullptr) {
  ComPtr<IWbemClassObject> object;
  const UniqueBstr p = bstr(path);
  // The call is synchronous; on failure the returned pointer stays empty, and only hr tells why.
  const HRESULT result = services->GetObject(p.get(), 0, nullptr, object.put(), nullptr);
  if (hr != nullptr) *hr = result;
  return object;
}

inline ComPtr<IWbemClassObject> spawn(IWbemServices* services, const char* className) {
  ComPtr<IWbemClassObject> klass = getObject(services, className);
  ComPtr<IWbemClassObject> instance;
  // An unknown class yields an empty pointer here rather than a failure.
  if (klass) klass->SpawnInstance(0, instance.put());
  return instance;
}

// Every object `enumerator` still has, in its order.
inline std::vector<ComPtr<IWbemClassObject>> drain(IEnumWbemClassObject* enumerator) {
  std::vector<ComPtr<IWbemClassObject>> objects;
  for (;;) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // One object is fetched at a time with no timeout. A return count of 0 ends the loop whether
    // the enumeration is finished or the call failed.
    enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
    if (returned == 0) break;
    // adopt takes over the reference that Next handed out, so no extra AddRef is made.
    objects.push_back(ComPtr<IWbemClassObject>::adopt(object));
  }
  return objects;
}

// The objects of an enumeration of `className`, or nothing with `hr`.
inline std::vector<ComPtr<IWbemClassObject>> enumerate(IWbemServices* services,
                                                       const char* className, LONG flags = 0,
                                                       HRESULT* hr = nullptr) {
  ComPtr<IEnumWbemClassObject> enumerator;
  const UniqueBstr name = bstr(className);
  const HRESULT result = services->CreateInstanceEnum(name.get(), flags, nullptr, enumerator.put());
  if (hr != nullptr) *hr = result;
  // A failed enumeration gives an empty list, which callers tell apart from an empty class only
  // through hr.
  if (FAILED(result)) return {};
  return drain(enumerator.get());
}

inline std::vector<std::string> strings(const Value& value) {
  std::vector<std::string> out;
  // A value that is not a string array gives an empty vector.
  if (const auto items = value.asStrings()) {
    for (const WideString& item : *items) out.push_back(wideToUtf8(item));
  }
  return out;
}

// A fixture namespace: a three-level derivation with keys of several types,
// an abstract class and a class with a method.
inline constexpr char kFixtureMof[] = R"mof(
[abstract] class Test_Base
{
  [key] string Name;
  sint32 Count = 7;
};
class Test_Middle : Test_Base
{
  boolean Flag;
};
class Test_Leaf : Test_Middle
{
  sint16 Small;
  uint32 Big;
  string Text;
  datetime When;
  object Embedded;
  string Tags[];
  uint64 Huge;
  real64 Ratio;
};
class Test_Pair
{
  [key] string Label;
  [key] uint32 Number;
  [key] boolean On;
};
class Test_Device
{
  [key] string DeviceID;
  [implemented] boolean reset([in] uint32 Delay, [in, out] string Note, [out] sint32 Code);
  [implemented] void stop();
};
)mof";

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // compileMof returns an error only when compilation fails, and the assertion stops SetUp with
    // its text so no test runs against a partial schema.
    const auto error = manager_.compileMof(kFixtureMof, "fixture.mof");
    ASSERT_FALSE(error) << error->text();
    services_ = manager_.services();
    ASSERT_TRUE(services_);
  }

  // Stores a Test_Leaf with `name` and `count`.
  void putLeaf(const char* name, LONG count) {
    // Test_Leaf inherits the Name key and the Count default of 7 from Test_Base, and putLeaf
    // overrides both.
    ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
    ASSERT_EQ(put(leaf.get(), "Name", Value::fromString(w(name))), S_OK);
    ASSERT_EQ(put(leaf.get(), "Count", Value::fromI4(count)), S_OK);
    ASSERT_EQ(services_->PutInstance(leaf.get(), 0, nullptr, nullptr), S_OK);
  }

  ObjectManager manager_;
  ComPtr<IWbemServices> services_;
};

// What a consumer provider received.
struct Delivery {
  std::string consumer;  // the logical consumer's Name
  std::string eventClass;
  ComPtr<IWbemClassObject> event;
};

// One log is shared through shared_ptr by the factory and every provider it creates. The mutex
// guards all fields, because the manager may call providers on other threads.
struct ConsumerLog {
  std::mutex mutex;
  int created = 0;
  int initialised = 0;
  std::vector<std::string> namespaces;
  std::vector<std::string> foundConsumers;
  std::vector<Delivery> deliveries;
  ComPtr<IWbemServices> services;

  // A copy is returned under the lock, so a test can read deliveries while events are still
  // arriving.
  std::vector<Delivery> snapshot() {
    std::lock_guard lock(mutex);
    return deliveries;
  }
};

// A consumer provider in the manner of evtrelay: one sink for every logical
// consumer, recording each event it is handed.
class RecordingConsumerProvider final
    : public ComObject<DestroyAtZero<>, IWbemProviderInit, IWbemEventConsumerProvider,
                       IWbemUnboundObjectSink> {
 public:
  explicit RecordingConsumerProvider(std::shared_ptr<ConsumerLog> log) : log_(std::move(log)) {}

  // Initialize records the namespace (empty when null) and the services pointer, then reports
  // itself initialised through the sink.
  HRESULT STDMETHODCALLTYPE Initialize(LPWSTR, LONG, LPWSTR ns, LPWSTR, IWbemServices* services,
                                       IWbemContext*,
                                       IWbemProviderInitSink* sink) noexcept override {
    {
      std::lock_guard lock(log_->mutex);
      ++log_->initialised;
      log_->namespaces.push_back(ns == nullptr ? "" : wideToUtf8(ns));
      log_->services = ComPtr<IWbemServices>(services);
    }
    sink->SetStatus(WBEM_S_INITIALIZED, 0);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE FindConsumer(IWbemClassObject* consumer,
                                         IWbemUnboundObjectSink** sink) noexcept override {
    {
      std::lock_guard lock(log_->mutex);
      log_->foundConsumers.push_back(text(consumer, "Name"));
    }
    // Every logical consumer gets this same object as its sink; deliveries are told apart by the
    // consumer's Name.
    return QueryInterface(IID_IWbemUnboundObjectSink, reinterpret_cast<void**>(sink));
  }

  HRESULT STDMETHODCALLTYPE IndicateToConsumer(IWbemClassObject* consumer, LONG count,
                                               IWbemClassObject** events) noexcept override {
    std::lock_guard lock(log_->mutex);
    for (LONG i = 0; i < count; ++i) {
      // Each event in the batch becomes its own Delivery, holding its own reference to the event
      // object.
      log_->deliveries.push_back({text(consumer, "Name"), text(events[i], "__CLASS"),
                                  ComPtr<IWbemClassObject>(events[i])});
    }
    return S_OK;
  }

 private:
  std::shared_ptr<ConsumerLog> log_;
};

class RecordingFactory final : public ComObject<DestroyAtZero<>, IClassFactory> {
 public:
  explicit RecordingFactory(std::shared_ptr<ConsumerLog> log) : log_(std::move(log)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) noexcept override {
    // out is cleared before the aggregation check, so a refused request leaves no stale pointer.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    {
      std::lock_guard lock(log_->mutex);
      ++log_->created;
    }
    // Each creation makes a new provider sharing the same log; the count above lets tests see how
    // many the manager made.
    ComPtr<IWbemProviderInit> provider = make<RecordingConsumerProvider>(log_);
    return provider->QueryInterface(iid, out);
  }
  // LockServer is accepted without effect, since the factory's lifetime rests on its reference
  // count alone.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

 private:
  std::shared_ptr<ConsumerLog> log_;
};

}  // namespace tessel::cim::testing
