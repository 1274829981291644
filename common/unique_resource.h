// One owner for one platform resource: a move-only holder that closes the
// resource with `Close` when it goes, and one alias per kind of resource.
//
//   using UniqueHkey = UniqueResource<HKEY, RegCloseKey>;
//
// Every kind the system holds is a pointer or handle whose empty value is
// null.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace tessel {

template <class T, auto Close>
class UniqueResource {
 public:
  using value_type = T;

  UniqueResource() noexcept = default;
  explicit UniqueResource(T value) noexcept : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  T get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != T{}; }

  // For out-parameters: closes the current value first.
  T* put() noexcept {
    reset();
    return &value_;
  }

  // Hands the value on; the holder is empty afterwards.
  T release() noexcept { return std::exchange(value_, T{}); }

  // Closes the current value (its closing status is of no use to anyone
  // here) and holds `value`.
  void reset(T value = T{}) noexcept {
    const T old = std::exchange(value_, value);
    if (old != T{}) static_cast<void>(Close(old));
  }

 private:
  T value_{};
};

using UniqueBstr = UniqueResource<BSTR, SysFreeString>;
using UniqueSafeArray = UniqueResource<SAFEARRAY*, SafeArrayDestroy>;
using UniqueHandle = UniqueResource<HANDLE, CloseHandle>;
using UniqueEventSource = UniqueResource<HANDLE, DeregisterEventSource>;
using UniqueEventLog = UniqueResource<HANDLE, CloseEventLog>;
using UniqueHkey = UniqueResource<HKEY, RegCloseKey>;
using UniqueModule = UniqueResource<HMODULE, FreeLibrary>;

}  // namespace tessel
