#include "common/key_map.h"

#include <algorithm>
#include <iterator>

#include "common/cim_text.h"
#include "common/errors.h"

namespace tessel {

std::size_t KeyMap::count() const { return entries_.size(); }

std::string KeyMap::value(const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) throwInvalidArgument(message::kPropertyNotFound);
  return found->second;
}

void KeyMap::add(const std::string& name, const std::string& value) {
  if (!isIdentifier(name)) throwInvalidArgument(message::kIllegalPropertyName);
  entries_.emplace(name, value);
}

void KeyMap::remove(const std::string& name) { entries_.erase(name); }

int KeyMap::compare(const KeyMap& other) const {
  const auto flatten = [](const Entries& entries) {
    std::string text;
    for (const auto& [name, value] : entries) text += name + "=" + value;
    return lowerCaseAscii(text);
  };
  return flatten(entries_).compare(flatten(other.entries_));
}

void KeyMap::clear() { entries_.clear(); }

std::pair<std::string, std::string> KeyMap::at(std::size_t index) const {
  if (index >= entries_.size()) throwOutOfRange();
  auto it = entries_.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return *it;
}

std::string KeyMap::toText() const {
  std::string text;
  bool first = true;
  for (const auto& [name, value] : entries_) {
    if (!first) text += ",";
    first = false;
    text += name;
    if (!value.empty()) text += "=\"" + value + "\"";
  }
  return text;
}

KeyMap KeyMap::parse(const std::string& source) {
  const std::string text = unescapePathText(source);
  KeyMap keys;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A name ends at its "=", or at a "," when the key was written bare
    // (empty value), so that every written key text reads back.
    const std::size_t nameEnd = std::min(text.find_first_of("=,", pos), text.size());
    const std::string name = text.substr(pos, nameEnd - pos);
    pos = (nameEnd < text.size() && text[nameEnd] == '=') ? nameEnd + 1 : nameEnd;

    const std::size_t valueStart = pos;
    bool quoted = false;
    while (pos < text.size() && (quoted || text[pos] != ',')) {
      if (text[pos] == '"') quoted = !quoted;
      ++pos;
    }
    std::string value = text.substr(valueStart, pos - valueStart);
    if (!value.empty() && value.front() == '"' && value.back() == '"') {
      // A value that is one lone quote has no closing quote to remove: the
      // second erase then raises the standard library's out-of-range error.
      value.erase(0, 1);
      value.erase(value.size() - 1);
    }
    keys.add(name, value);
    if (pos < text.size() && text[pos] == ',') ++pos;
  }
  return keys;
}

std::string unescapePathText(const std::string& text) {
  const bool fourBackslashes = text.rfind("\\\\\\\\", 0) == 0;
  const std::size_t equals = text.find('=');
  const std::size_t backslash = text.find('\\');
  const std::size_t quote = text.find('"');
  if (!fourBackslashes && !(equals < backslash && backslash < quote)) return text;
  std::string out = text;
  std::size_t pos = out.find('\\');
  while (pos != std::string::npos) {
    out.erase(pos, 1);
    pos = out.find('\\', pos + 1);
  }
  return out;
}

}  // namespace tessel
