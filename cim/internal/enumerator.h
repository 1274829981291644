// IEnumWbemClassObject over a list of objects taken when the enumeration was
// made.  Every object that Next hands out is a new copy, so a caller that
// changes one changes nothing else.
#pragma once

#include <vector>

#include "cim/internal/class_object.h"

namespace tessel::cim {

// A new enumerator over `objects`, positioned before the first.
ComPtr<IEnumWbemClassObject> makeEnumerator(std::vector<ObjectState> objects);

}  // namespace tessel::cim
