/*
 * The class name is lowered to ASCII lower case, then compared whole with each table name in turn;
 * the first exact match wins.
 */
#include "aolprov/served_class.h"

#include "common/ascii.h"
#include "common/cim_text.h"

namespace tessel::aolprov {

std::optional<ServedClass> servedClass(std::string_view className) {
  static constexpr struct {
    const char* name;
    ServedClass served;
  } kClasses[] = {
      {"velsys_alertonlan", ServedClass::AlertOnLan},
      {"velsys_watchdog", ServedClass::Watchdog},
      {"velsys_aoleventconfiguration", ServedClass::EventConfiguration},
      {"velsys_aolcontrolfunctionconfiguration", ServedClass::ControlFunctionConfiguration},
  };
  // The table holds only lower-case names, so a name such as "VELSYS_Watchdog" is lowered to
  // "velsys_watchdog" before the comparison, which then finds Watchdog.
  const std::string lower = lowerCaseAscii(className);
  for (const auto& entry : kClasses) {
    if (lower == entry.name) return entry.served;
  }
  return std::nullopt;
}

}  // namespace tessel::aolprov
