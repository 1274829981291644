// The alert destination as WMI shows it: "<address>:<port>", the port in
// unsigned decimal.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace tessel::aolprov {

struct AlertDestination {
  WideString address;
  USHORT port = 0;
};

// "<address>:<port>".
WideString formatDestination(const WideString& address, USHORT port);

// The destination a WMI text names: the address is the text before the
// first ":", the port the text between the first and a second ":" (or the
// end).  Nothing when there is no port text or it is not a whole decimal
// number of at most 65535: a port the agent cannot take is not guessed at.
std::optional<AlertDestination> parseDestination(const WideString& text);

}  // namespace tessel::aolprov
