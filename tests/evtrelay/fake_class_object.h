// A small IWbemClassObject for the intake tests: fixed property values, and
// optionally a gate that holds every Get of one property until the test
// opens it (to keep an intake thread busy at a known point).  Everything but
// Get answers WBEM_E_NOT_SUPPORTED.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "platform/platform.h"

namespace tessel::evtrelay::testing {

// Keeps each property as an owned VARIANT in values_, filled by setString or setStrings through
// store. Get copies one out, first pausing on the gated name when gate has been called. Every
// other IWbemClassObject method returns no(). The destructor clears what is left.
class FakeClassObject final : public ComObject<DestroyAtZero<>, IWbemClassObject> {
 public:
  FakeClassObject() = default;

  // Sets `name` to the string `value`.
  void setString(const std::string& name, const std::string& value) {
    VARIANT v;
    VariantInit(&v);
    const WideString wide = utf8ToWide(value);
    v.vt = VT_BSTR;
    // The explicit length keeps the whole converted text, including any embedded nulls. The stored
    // VARIANT owns this BSTR until store replaces it or the destructor clears it.
    v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    store(name, v);
  }

  // Sets `name` to an array of strings, as __DERIVATION is.
  void setStrings(const std::string& name, const std::vector<std::string>& values) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    // The lower bound is 0, so element i sits at index i. An empty list gives an array with no
    // elements rather than a null parray.
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
      const WideString wide = utf8ToWide(values[static_cast<std::size_t>(i)]);
      BSTR element = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      // SafeArrayPutElement stores its own copy of a BSTR, which is why the temporary element is
      // freed on the next line.
      SafeArrayPutElement(v.parray, &i, element);
      SysFreeString(element);
    }
    store(name, v);
  }

  // Every Get of `name` signals `entered`, then waits until `gate` is set.
  void gate(const std::string& name, HANDLE entered, HANDLE gate) {
    gatedName_ = utf8ToWide(name);
    entered_ = entered;
    gate_ = gate;
  }

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG, VARIANT* pVal, CIMTYPE*,
                                LONG*) noexcept override {
    const WideString name(wszName);
    // The wait is INFINITE, so the test must set `gate` or the calling thread never returns.
    if (name == gatedName_) {
      SetEvent(entered_);
      WaitForSingleObject(gate_, INFINITE);
    }
    // pVal is set to VT_EMPTY before the lookup, so a caller sees an empty variant on
    // WBEM_E_NOT_FOUND. The flags, type and flavor parameters are ignored.
    VariantInit(pVal);
    const auto found = values_.find(name);
    if (found == values_.end()) return WBEM_E_NOT_FOUND;
    // VariantCopy makes a deep copy, so the caller must clear pVal and the stored value stays with
    // the fake. Its HRESULT is passed back as Get's result.
    return VariantCopy(pVal, &found->second);
  }

  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE EndEnumeration() noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR,
                                                    IWbemQualifierSet**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**,
                                      IWbemClassObject**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                      IWbemClassObject*) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                       IWbemClassObject**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() noexcept override { return no(); }
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) noexcept override {
    return no();
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) noexcept override { return no(); }

 private:
  // Being private, the destructor rules out stack or direct delete, so instances come from
  // make/makeFake and end on their final Release.
  ~FakeClassObject() override {
    for (auto& entry : values_) VariantClear(&entry.second);
  }

  static HRESULT no() noexcept { return WBEM_E_NOT_SUPPORTED; }

  // Takes ownership of `value`. A key already present has its old VARIANT cleared first, so
  // setString("Name", "a") followed by setString("Name", "b") frees the "a" BSTR before "b" takes
  // its place.
  void store(const std::string& name, VARIANT value) {
    const WideString key = utf8ToWide(name);
    const auto found = values_.find(key);
    if (found != values_.end()) VariantClear(&found->second);
    values_[key] = value;
  }

  // Keys are compared as exact wide strings, so a Get whose name differs only in letter case finds
  // nothing.
  std::map<WideString, VARIANT> values_;
  WideString gatedName_;
  // Used only by Get for the gated name: set first, then waited on.
  HANDLE entered_ = nullptr;
  HANDLE gate_ = nullptr;
};

// A new fake object, held by the caller.
inline ComPtr<FakeClassObject> makeFake() {
  // The returned ComPtr holds the only initial reference.
  return make<FakeClassObject>();
}

}  // namespace tessel::evtrelay::testing
