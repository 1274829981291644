#include "common/cim_text.h"

#include <locale>

namespace tessel {

bool isIdentifier(std::string_view text) {
  if (text.empty()) return true;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  if (!ctype.is(std::ctype_base::alpha, text.front())) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (!ctype.is(std::ctype_base::alnum, c) && c != '_') return false;
  }
  return true;
}

}  // namespace tessel
