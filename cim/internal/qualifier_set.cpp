// The read-only qualifier set.
#include "cim/internal/qualifier_set.h"

#include <mutex>

#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"
#include "common/unique_resource.h"

namespace tessel::cim {

namespace {

// Keeps its own copy of the qualifiers, which never changes, so Get and GetNames read it without
// locking. Only the enumeration cursor (position_ and enumerating_) is guarded by mutex_.
class QualifierSet final : public ComObject<DestroyAtZero<>, IWbemQualifierSet> {
 public:
  explicit QualifierSet(QualifierList qualifiers) : qualifiers_(std::move(qualifiers)) {}

  // The value is initialised before the lookup, so a caller's VARIANT is left empty when the name
  // is not found; the flavor is written only on success. The flags are ignored.
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value,
                                LONG* flavor) noexcept override {
    if (name == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    if (value != nullptr) VariantInit(value);
    const Qualifier* q = qualifiers_.find(name);
    if (q == nullptr) return status(WBEM_E_NOT_FOUND);
    if (value != nullptr) {
      const HRESULT hr = q->value.copyTo(value);
      if (FAILED(hr)) return hr;
    }
    if (flavor != nullptr) *flavor = q->flavor;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, VARIANT*, LONG) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // Names come back in the list's order, the same order Next enumerates them in.
  HRESULT STDMETHODCALLTYPE GetNames(LONG, SAFEARRAY** names) noexcept override {
    if (names == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *names = nullptr;
    return guarded([&]() -> HRESULT {
      std::vector<WideString> list;
      for (const Qualifier& q : qualifiers_.items()) list.push_back(q.name);
      *names = newStringArray(list);
      return S_OK;
    });
  }

  // Calling this again during an enumeration restarts it at the first qualifier.
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) noexcept override {
    std::lock_guard lock(mutex_);
    position_ = 0;
    enumerating_ = true;
    return S_OK;
  }

  // The cursor advances before the copies are made, so a qualifier whose name or value fails to
  // copy is skipped by the next call.
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR* name, VARIANT* value, LONG* flavor) noexcept override {
    std::lock_guard lock(mutex_);
    if (!enumerating_) return status(WBEM_E_UNEXPECTED);
    // With two qualifiers, the third and every later Next answer WBEM_S_NO_MORE_DATA until
    // BeginEnumeration restarts the cursor.
    if (position_ >= qualifiers_.items().size()) return status(WBEM_S_NO_MORE_DATA);
    const Qualifier& q = qualifiers_.items()[position_++];
    if (name != nullptr) {
      *name = SysAllocStringLen(q.name.data(), static_cast<UINT>(q.name.size()));
      if (*name == nullptr) return status(WBEM_E_OUT_OF_MEMORY);
    }
    if (value != nullptr) {
      VariantInit(value);
      const HRESULT hr = q.value.copyTo(value);
      if (FAILED(hr)) return hr;
    }
    if (flavor != nullptr) *flavor = q.flavor;
    return S_OK;
  }

  // Leaves position_ as it is; Next then fails with WBEM_E_UNEXPECTED until BeginEnumeration is
  // called again.
  HRESULT STDMETHODCALLTYPE EndEnumeration() noexcept override {
    std::lock_guard lock(mutex_);
    enumerating_ = false;
    return S_OK;
  }

 private:
  const QualifierList qualifiers_;
  std::mutex mutex_;
  std::size_t position_ = 0;
  bool enumerating_ = false;
};

}  // namespace

// The set takes a copy of `qualifiers`, so later changes to the caller's list do not show in it.
ComPtr<IWbemQualifierSet> makeQualifierSet(const QualifierList& qualifiers) {
  return make<QualifierSet>(qualifiers);
}

}  // namespace tessel::cim
