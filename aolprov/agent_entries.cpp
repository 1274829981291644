/*
 * Builds the provider's view of an agent list entry: its name with surrounding spaces removed, and
 * the Name/Identifier key map a WMI path is matched against, where a request without keys selects
 * every entry.
 */
#include "aolprov/agent_entries.h"

#include <string>

#include "common/text_conversion.h"

namespace tessel::aolprov {

WideString trimSpaces(BSTR name) {
  if (name == nullptr) return {};
  WideString text(name, SysStringLen(name));
  const auto first = text.find_first_not_of(WIDE(' '));
  if (first == WideString::npos) return {};
  const auto last = text.find_last_not_of(WIDE(' '));
  // The length is counted from `first` to `last` inclusive: for "  ab " first is 2 and last is 3,
  // giving substr(2, 2) = "ab".
  return text.substr(first, last - first + 1);
}

KeyMap entryKeys(const WideString& name, LONG identifier) {
  KeyMap keys;
  keys.add("Name", wideToUtf8(name));
  keys.add("Identifier", std::to_string(identifier));
  return keys;
}

bool keysSelect(const KeyMap& requested, const WideString& name, LONG identifier) {
  return requested.count() == 0 || requested.compare(entryKeys(name, identifier)) == 0;
}

}  // namespace tessel::aolprov
