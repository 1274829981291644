// Text rules shared by object paths and key maps: the identifier rule and
// case-insensitive comparison written out for the "C" locale.
#pragma once

#include <string>

namespace tessel {

// A–Z become a–z; every other byte stays.  Written out rather than through
// tolower, because the process locale may be changed by other code.
std::string lowerCaseC(std::string text);

// Compares the "C"-locale lower-case forms of `a` and `b` byte by byte as
// unsigned values (a prefix orders first): negative, zero or positive.
int compareNoCase(const std::string& a, const std::string& b);

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return compareNoCase(a, b) < 0;
  }
};

// True for the empty text, and for a letter followed by letters, digits and
// "_", as the global locale classifies them (the classic locale: A–Z, a–z,
// 0–9).  Raises std::bad_cast when the global locale lacks the
// character-classification facet.
bool isIdentifier(const std::string& text);

}  // namespace tessel
