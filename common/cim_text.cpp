#include "common/cim_text.h"

#include <locale>

namespace tessel {

namespace {

// The classic locale's classification, without asking its facet: letters
// are A-Z and a-z, digits 0-9, and no byte of 0x80 and above is either.
bool isClassicLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isClassicNameCharacter(char c) {
  return isClassicLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool isIdentifier(std::string_view text) {
  return IdentifierRule()(text);
}

IdentifierRule::IdentifierRule() : classic_(locale_ == std::locale::classic()) {}

bool IdentifierRule::operator()(std::string_view text) const {
  if (text.empty()) return true;
  if (classic_) {
    // The usual case, answered from the known table: the facet lookup costs
    // more than the check when names are checked one by one.
    if (!isClassicLetter(text.front())) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (!isClassicNameCharacter(text[i])) return false;
    }
    return true;
  }
  const auto& ctype = std::use_facet<std::ctype<char>>(locale_);
  if (!ctype.is(std::ctype_base::alpha, text.front())) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (!ctype.is(std::ctype_base::alnum, c) && c != '_') return false;
  }
  return true;
}

}  // namespace tessel
