// A plain one-unit-at-a-time UTF-8 conversion with the same rules as
// tessel::wideToUtf8 and tessel::utf8ToWide, kept simple on purpose: the
// differential fuzz target holds the fast conversions against it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tessel::reference {

std::string wideToUtf8(const WideString& text);
WideString utf8ToWide(const std::string& text);

}  // namespace tessel::reference
