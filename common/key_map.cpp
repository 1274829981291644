#include "common/key_map.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "common/cim_text.h"
#include "common/errors.h"
#include "common/folded_compare.h"

namespace tessel {

namespace {

// The pieces name, "=", value of every key in map order.
class KeyPieces {
 public:
  explicit KeyPieces(const KeyMap::Entries& entries) : it_(entries.begin()), end_(entries.end()) {}

  bool next(std::string_view& piece) {
    if (it_ == end_) return false;
    switch (step_) {
      case 0:
        piece = it_->first;
        break;
      case 1:
        piece = "=";
        break;
      default:
        piece = it_->second;
        ++it_;
    }
    step_ = (step_ + 1) % 3;
    return true;
  }

 private:
  KeyMap::Entries::const_iterator it_;
  KeyMap::Entries::const_iterator end_;
  int step_ = 0;
};

std::size_t escapedLength(std::string_view value) {
  std::size_t length = value.size();
  for (const char c : value) length += (c == '\\' || c == '"') ? 1 : 0;
  return length;
}

}  // namespace

std::size_t KeyMap::count() const {
  return entries_.size();
}

std::string KeyMap::value(const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) throwInvalidArgument(message::kPropertyNotFound);
  return found->second;
}

void KeyMap::add(const std::string& name, const std::string& value) {
  addChecked(name, value, IdentifierRule());
}

void KeyMap::addChecked(std::string_view name, std::string_view value,
                        const IdentifierRule& isIdentifier) {
  if (!isIdentifier(name)) throwInvalidArgument(message::kIllegalPropertyName);
  const auto at = entries_.lower_bound(name);
  if (at != entries_.end() && !entries_.key_comp()(name, at->first)) return;  // kept
  entries_.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple(value));
}

void KeyMap::remove(const std::string& name) {
  entries_.erase(name);
}

int KeyMap::compare(const KeyMap& other) const {
  return detail::compareFoldedPieces(KeyPieces(entries_), KeyPieces(other.entries_));
}

void KeyMap::clear() {
  entries_.clear();
}

std::pair<std::string, std::string> KeyMap::at(std::size_t index) const {
  if (index >= entries_.size()) throwOutOfRange();
  auto it = entries_.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return *it;
}

std::string KeyMap::toText() const {
  std::string text(textLength(false), '\0');
  writeText(text.data(), false);
  return text;
}

std::size_t KeyMap::textLength(bool escapeValues) const {
  std::size_t length = entries_.empty() ? 0 : entries_.size() - 1;  // the commas
  for (const auto& [name, value] : entries_) {
    length += name.size();
    if (!value.empty()) length += 3 + (escapeValues ? escapedLength(value) : value.size());
  }
  return length;
}

char* KeyMap::writeText(char* out, bool escapeValues) const {
  bool first = true;
  for (const auto& [name, value] : entries_) {
    if (!first) *out++ = ',';
    first = false;
    out = writePiece(out, name);
    if (value.empty()) continue;
    *out++ = '=';
    *out++ = '"';
    if (escapeValues) {
      for (const char c : value) {
        if (c == '\\' || c == '"') *out++ = '\\';
        *out++ = c;
      }
    } else {
      out = writePiece(out, value);
    }
    *out++ = '"';
  }
  return out;
}

KeyMap KeyMap::parse(const std::string& text) {
  KeyMap keys;
  keys.read(text);
  return keys;
}

void KeyMap::read(std::string_view source) {
  const IdentifierRule isIdentifier;
  std::string unescaped;
  std::string_view text = source;
  if (isEscapedPathText(text)) {
    unescaped = unescapePathText(text);
    text = unescaped;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A name ends at its "=", or at a "," when the key was written bare
    // (empty value), so that every written key text reads back.
    const std::size_t nameEnd = findEither(text, pos, '=', ',');
    const std::string_view name = text.substr(pos, nameEnd - pos);
    pos = (nameEnd < text.size() && text[nameEnd] == '=') ? nameEnd + 1 : nameEnd;

    const std::size_t valueStart = pos;
    bool quoted = false;
    while (pos < text.size() && (quoted || text[pos] != ',')) {
      if (text[pos] == '"') quoted = !quoted;
      ++pos;
    }
    std::string_view value = text.substr(valueStart, pos - valueStart);
    if (!value.empty() && value.front() == '"' && value.back() == '"') {
      // A value that is one lone quote has no closing quote to remove: taking
      // it from the emptied value raises the standard library's
      // out-of-range error, as erasing from a string does.
      if (value.size() == 1) std::string().erase(std::string::npos);
      value = value.substr(1, value.size() - 2);
    }
    addChecked(name, value, isIdentifier);
    if (pos < text.size() && text[pos] == ',') ++pos;
  }
}

bool isEscapedPathText(std::string_view text) noexcept {
  if (startsWithBackslashes(text, 4)) return true;
  // The first backslash must come after an "=" and before every quote
  // (there may be none after it).
  bool equals = false;
  for (const char c : text) {
    if (c == '=') {
      equals = true;
    } else if (c == '\\') {
      return equals;
    } else if (c == '"') {
      return false;
    }
  }
  return false;
}

std::string unescapePathText(std::string_view text) {
  if (!isEscapedPathText(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (i + 1 < text.size()) {
      out += text[++i];  // the escaped character, kept literally
    }
  }
  return out;
}

}  // namespace tessel
