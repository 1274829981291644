// The network-tether event that the provider raises when the agent reports
// that the machine's network link was lost (code 3, severity 1, message
// 10601) or is back (code 18, severity 0, message 10602).
#pragma once

#include <optional>

#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::aolprov {

struct TetherCode {
  SHORT severity;
  UINT message;  // number in the message catalogue
};

// What agent event `code` raises; nothing for codes other than 3 and 18.
std::optional<TetherCode> tetherCode(LONG code) noexcept;

// The text of the path of the Alert on LAN instance that the event names:
// \\<computer>\root\cimv2:velsys_alertonlan.Name="Alert On LAN 0".
WideString alertOnLanPathText();

// A new VELSYS_LANTetherEvent from the class in `nameSpace` carrying
// Identifier "AOL", the Alert on LAN path as target and source, the
// catalogue's text of `code` (empty when it cannot be loaded), its severity
// (VT_I2) and the current time.  Null when the class cannot be fetched or
// spawned.
ComPtr<IWbemClassObject> makeTetherEvent(IWbemServices* nameSpace, const TetherCode& code);

}  // namespace tessel::aolprov
