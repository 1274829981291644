// The four classes the provider serves, picked by class name.
#pragma once

#include <optional>
#include <string_view>

namespace tessel::aolprov {

enum class ServedClass { AlertOnLan, Watchdog, EventConfiguration, ControlFunctionConfiguration };

// The served class named `className` (UTF-8, any letter case), compared
// whole with "velsys_alertonlan", "velsys_watchdog",
// "velsys_aoleventconfiguration" and "velsys_aolcontrolfunctionconfiguration"
// in this order; nothing for any other name.
std::optional<ServedClass> servedClass(std::string_view className);

}  // namespace tessel::aolprov
