// GUID creation and the registry text form of GUIDs, as the COM runtime of
// the platform offers them.
#pragma once

#include "platform/host/win_types.h"

// A new random GUID (version 4): S_OK.
extern "C" HRESULT CoCreateGuid(GUID* pguid);

// Writes `rguid` as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case
// hexadecimal digits and a NUL) into `lpsz` and returns 39, the units
// written; returns 0 and writes nothing when `cchMax` is below 39.
extern "C" int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
