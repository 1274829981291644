// Unsigned numbers read from the agent's wide texts the way the C runtime's
// wcstoul reads them: leading white space, an optional sign, for base 16 an
// optional "0x" prefix, then digits up to the first other character.
#pragma once

#include "platform/platform.h"

namespace tessel::aolprov {

// The number at the start of `text` in `base` (10 or 16), as a 32-bit
// unsigned value: 0 when no digit follows, 0xFFFFFFFF when the digits
// overflow, and a leading "-" negates the value modulo 2^32.  A null text
// reads as 0.
ULONG readUnsigned(const WCHAR* text, int base) noexcept;

}  // namespace tessel::aolprov
