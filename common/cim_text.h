// The identifier rule of the names in object paths and key maps.
#pragma once

#include <string_view>

namespace tessel {

// True for the empty text, and for a letter followed by letters, digits and
// "_", as the global locale classifies them (the classic locale: A–Z, a–z,
// 0–9).  Raises std::bad_cast when the global locale lacks the
// character-classification facet.
bool isIdentifier(std::string_view text);

}  // namespace tessel
