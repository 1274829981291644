// One owner for one platform resource: a move-only holder that closes the
// resource when it goes, parameterised by a small traits type, and one alias
// per kind of resource.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace tessel {

// Traits: `type`, `invalid()` (the empty value) and `close(type)` (never
// throws).
template <class Traits>
class UniqueResource {
 public:
  using value_type = typename Traits::type;

  UniqueResource() noexcept = default;
  explicit UniqueResource(value_type value) noexcept : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  value_type get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

  // For out-parameters: closes the current value first.
  value_type* put() noexcept {
    reset();
    return &value_;
  }

  // Hands the value on; the holder is empty afterwards.
  value_type release() noexcept { return std::exchange(value_, Traits::invalid()); }

  void reset(value_type value = Traits::invalid()) noexcept {
    const value_type old = std::exchange(value_, value);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  value_type value_ = Traits::invalid();
};

struct BstrTraits {
  using type = BSTR;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { SysFreeString(value); }
};
using UniqueBstr = UniqueResource<BstrTraits>;

struct SafeArrayTraits {
  using type = SAFEARRAY*;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { SafeArrayDestroy(value); }
};
using UniqueSafeArray = UniqueResource<SafeArrayTraits>;

struct HandleTraits {
  using type = HANDLE;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { CloseHandle(value); }
};
using UniqueHandle = UniqueResource<HandleTraits>;

struct EventSourceTraits {
  using type = HANDLE;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { DeregisterEventSource(value); }
};
using UniqueEventSource = UniqueResource<EventSourceTraits>;

struct EventLogTraits {
  using type = HANDLE;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { CloseEventLog(value); }
};
using UniqueEventLog = UniqueResource<EventLogTraits>;

struct HkeyTraits {
  using type = HKEY;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { RegCloseKey(value); }
};
using UniqueHkey = UniqueResource<HkeyTraits>;

struct ModuleTraits {
  using type = HMODULE;
  static constexpr type invalid() noexcept { return nullptr; }
  static void close(type value) noexcept { FreeLibrary(value); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

}  // namespace tessel
