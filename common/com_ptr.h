// An owning COM interface pointer: copies AddRef, destruction and reset
// Release, and put() releases the old value before it is overwritten.
// `as<Other>()` asks for another interface and raises the failure;
// `tryAs<Other>()` answers empty where failure is an expected answer.
#pragma once

#include <type_traits>
#include <utility>

#include "common/interface_id.h"
#include "platform/platform.h"

namespace tessel {

template <class Interface>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference to `raw`.
  explicit ComPtr(Interface* raw) noexcept : raw_(raw) {
    if (raw_ != nullptr) raw_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.raw_) {}
  ComPtr(ComPtr&& other) noexcept : raw_(other.detach()) {}
  // From a pointer to a class or interface derived from `Interface`.
  template <class Derived, class = std::enable_if_t<std::is_convertible_v<Derived*, Interface*>>>
  ComPtr(const ComPtr<Derived>& other) noexcept : ComPtr(static_cast<Interface*>(other.get())) {}
  template <class Derived, class = std::enable_if_t<std::is_convertible_v<Derived*, Interface*>>>
  ComPtr(ComPtr<Derived>&& other) noexcept : raw_(other.detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already owns.
  static ComPtr adopt(Interface* raw) noexcept {
    ComPtr result;
    result.raw_ = raw;
    return result;
  }

  Interface* get() const noexcept { return raw_; }
  Interface* operator->() const noexcept { return raw_; }
  explicit operator bool() const noexcept { return raw_ != nullptr; }

  Interface** put() noexcept {
    reset();
    return &raw_;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

  Interface* detach() noexcept { return std::exchange(raw_, nullptr); }

  void reset() noexcept {
    if (Interface* old = std::exchange(raw_, nullptr)) old->Release();
  }

  // The object's interface `Other`; raises a platform-failure error with
  // QueryInterface's status when the object has none (E_POINTER when this
  // pointer is empty).
  template <class Other>
  ComPtr<Other> as() const {
    if (raw_ == nullptr) throw _com_error(E_POINTER);
    ComPtr<Other> other;
    const HRESULT hr = raw_->QueryInterface(interfaceId<Other>(), other.putVoid());
    if (FAILED(hr)) throw _com_error(hr);
    if (!other) throw _com_error(E_NOINTERFACE);
    return other;
  }

  // The object's interface `Other`; empty when it has none or this pointer
  // is empty.
  template <class Other>
  ComPtr<Other> tryAs() const noexcept {
    ComPtr<Other> other;
    if (raw_ != nullptr) raw_->QueryInterface(interfaceId<Other>(), other.putVoid());
    return other;
  }

 private:
  Interface* raw_ = nullptr;
};

}  // namespace tessel
