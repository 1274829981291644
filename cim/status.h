// WMI's status codes as HRESULTs.  The platform declares them as enumerators
// whose values do not fit a signed 32-bit integer, so every comparison with
// an HRESULT goes through this conversion to keep both builds warning-free.
#pragma once

#include "platform/platform.h"

namespace tessel::cim {

// The HRESULT whose bit pattern is the status code `code`.
template <class Code>
constexpr HRESULT status(Code code) noexcept {
  return static_cast<HRESULT>(static_cast<DWORD>(code));
}

}  // namespace tessel::cim
