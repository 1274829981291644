// The registry form of a GUID, "{8-4-4-4-12 hexadecimal digits}", read and
// written by the object manager itself (CLSIDs of __Win32Provider instances).
#pragma once

#include <optional>

#include "platform/platform.h"

namespace tessel::cim {

// The GUID of `text` in registry form (braces required, hex digits in either
// case); nothing for any other text.
std::optional<GUID> parseGuid(WideView text) noexcept;

// `guid` in registry form, upper-case digits.
WideString formatGuid(const GUID& guid);

}  // namespace tessel::cim
