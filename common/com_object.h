// The one COM object helper: QueryInterface, AddRef and Release written once.
//
//   class Provider final
//       : public ComObject<DestroyAtZero<>, IWbemProviderInit, IWbemServices> { ... };
//   ComPtr<IWbemServices> services = make<Provider>(arguments...);
//
// QueryInterface answers IID_IUnknown with the first interface of the list,
// then compares the requested IID with each listed interface in order (an
// interface derived from IDispatch also answers IID_IDispatch), and adds a
// reference to what it hands out.  Reference counting is a policy chosen per
// class; the policy's hooks let a class move a server-wide lock count with
// every AddRef and Release.  The methods are noexcept: nothing escapes them.
#pragma once

#include <type_traits>
#include <utility>

#include "common/com_ptr.h"
#include "common/interface_id.h"
#include "common/lock_counter.h"
#include "platform/platform.h"

namespace tessel {

// Hooks called after each change of an object's reference count.
struct NoLifetimeHooks {
  static void referenceAdded() noexcept {}
  static void referenceReleased() noexcept {}
};

// The usual rule: AddRef and Release return the new count, and the object is
// destroyed when the count reaches zero (before the release hook runs).
template <class Hooks = NoLifetimeHooks>
struct DestroyAtZero {
  using Counter = LockCounter;

  static ULONG addRef(Counter& count) noexcept {
    const LONG now = count.increment();
    Hooks::referenceAdded();
    return static_cast<ULONG>(now);
  }

  template <class Destroy>
  static ULONG release(Counter& count, Destroy&& destroy) noexcept {
    const LONG now = count.decrement();
    if (now == 0) destroy();
    Hooks::referenceReleased();
    return static_cast<ULONG>(now);
  }
};

// For an object that must outlive its last outside reference because its own
// threads and callbacks keep using it: Release returns the count as it stood
// before the decrement, and the object is destroyed only when that prior
// count was zero.
template <class Hooks = NoLifetimeHooks>
struct DestroyWhenPriorCountIsZero {
  using Counter = LockCounter;

  static ULONG addRef(Counter& count) noexcept {
    count.increment();
    Hooks::referenceAdded();
    return static_cast<ULONG>(count.value());
  }

  template <class Destroy>
  static ULONG release(Counter& count, Destroy&& destroy) noexcept {
    const LONG prior = count.decrementPrevious();
    Hooks::referenceReleased();
    if (prior == 0) destroy();
    return static_cast<ULONG>(prior);
  }
};

template <class Lifetime, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown) {
      *out = static_cast<First*>(this);
    } else {
      findInterface<First, Rest...>(riid, out);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(static_cast<First*>(this))->AddRef();
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return Lifetime::addRef(refCount_); }

  ULONG STDMETHODCALLTYPE Release() noexcept override {
    return Lifetime::release(refCount_, [this]() noexcept { delete this; });
  }

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  ComObject() noexcept = default;
  virtual ~ComObject() = default;

  // The object's own IUnknown: the first interface of the list.
  IUnknown* identity() noexcept { return static_cast<First*>(this); }

 private:
  template <class Interface, class... Others>
  void findInterface(REFIID riid, void** out) noexcept {
    if (riid == interfaceId<Interface>() ||
        (std::is_base_of_v<IDispatch, Interface> && riid == IID_IDispatch)) {
      *out = static_cast<Interface*>(this);
      return;
    }
    if constexpr (sizeof...(Others) > 0) findInterface<Others...>(riid, out);
  }

  typename Lifetime::Counter refCount_;
};

// A new COM object, held by its first reference.  Objects start with a
// reference count of 0, so the pointer returned holds the only reference; an
// allocation failure raises std::bad_alloc.
template <class Object, class... Args>
ComPtr<Object> make(Args&&... args) {
  return ComPtr<Object>(new Object(std::forward<Args>(args)...));
}

}  // namespace tessel
