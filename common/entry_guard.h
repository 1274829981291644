// The one error boundary of every COM entry point: a caught exception becomes
// a status through one mapping, so no entry point writes its own catch-all.
//
//   HRESULT STDMETHODCALLTYPE Provider::GetObjectAsync(...) noexcept {
//     return guarded([&] { ...; return WBEM_S_NO_ERROR; });
//   }
//
// The mapping: a platform failure (`_com_error`) keeps its HRESULT; an
// allocation failure (`std::bad_alloc`, or the platform's E_OUTOFMEMORY) is
// out-of-memory; the library's invalid-argument and
// out-of-range errors answer with what the entry point's contract says for
// bad input; anything else is the entry point's general failure.  An entry
// point whose contract names other statuses passes its own `StatusMap`.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace tessel {

// What each kind of caught exception answers with.  The defaults are WMI's.
struct StatusMap {
  HRESULT outOfMemory = static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_OUT_OF_MEMORY));
  HRESULT invalidArgument = static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_INVALID_PARAMETER));
  HRESULT outOfRange = static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_INVALID_PARAMETER));
  HRESULT other = static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_FAILED));
};

// The map for plain COM entry points (class factories and the like).
inline constexpr StatusMap kComStatusMap{E_OUTOFMEMORY, E_INVALIDARG, E_INVALIDARG, E_FAIL};

// The status of the exception being handled.  Call only inside a catch
// block; never throws.
HRESULT currentExceptionStatus(const StatusMap& map = StatusMap{}) noexcept;

// Runs `body` and answers with what it returns (an HRESULT), or with the
// status of whatever it throws.
template <class Body>
HRESULT guarded(Body&& body, const StatusMap& map = StatusMap{}) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return currentExceptionStatus(map);
  }
}

// Runs `body` for its effect alone (a thread routine, a destructor, a
// callback that answers nothing); whatever it throws is absorbed.  Answers
// false when something was thrown.
template <class Body>
bool absorbed(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tessel
