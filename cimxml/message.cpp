// Comparisons of the message pieces.
#include "cimxml/message.h"

namespace tessel::cimxml {

// All five fields must match; keys are compared in order and every string exactly, so names
// differing only in letter case are unequal here.
bool ObjectName::operator==(const ObjectName& other) const {
  return host == other.host && namespacePath == other.namespacePath &&
         className == other.className && keys == other.keys && classPath == other.classPath;
}

// Returns the first argument whose name matches under sameName, or null when none does.
const Argument* Request::argument(const std::string& name) const {
  for (const Argument& candidate : arguments) {
    if (sameName(candidate.name, name)) return &candidate;
  }
  return nullptr;
}

// Only A to Z are folded; every other byte, including those of UTF-8 sequences, must match
// exactly.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tessel::cimxml
