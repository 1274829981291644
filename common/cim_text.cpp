#include "common/cim_text.h"

#include <algorithm>
#include <locale>

namespace tessel {

std::string lowerCaseC(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

namespace {
unsigned char lowerC(char c) {
  return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}
}  // namespace

int compareNoCase(const std::string& a, const std::string& b) {
  // Lower-cases on the fly instead of comparing lowered copies: map lookups
  // call this for every step, and copies would allocate each time.
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = lowerC(a[i]);
    const unsigned char y = lowerC(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool isIdentifier(const std::string& text) {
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
