/*
 * Keeps the keys ordered by name in entries_, each pointing into text_, where names and values are
 * appended in the order they were added, so text order and name order can differ. Every lookup,
 * add and remove starts from lowerBound's binary search under compareIgnoreCase. add appends name
 * then value to the text and inserts the entry at that position, and remove closes the gap in the
 * text and shifts later offsets down. read unescapes its source, splits it into pairs and adds
 * each through addChecked.
 */
#include "common/key_map.h"

#include <cstdint>
#include <cstring>

#include "common/cim_text.h"
#include "common/errors.h"
#include "common/folded_compare.h"

namespace tessel {

namespace {

// The pieces name, "=", value of every key in map order.
class KeyPieces {
 public:
  explicit KeyPieces(const KeyMap& keys) : keys_(keys) {}

  // Yields the name, then "=", then the value of each key, with step_ cycling 0, 1, 2 and index_
  // advancing after the value: keys a=1 and bare b give a, =, 1, b, = and an empty piece, which
  // compareFoldedPieces skips.
  bool next(std::string_view& piece) {
    if (index_ == keys_.count()) return false;
    switch (step_) {
      case 0:
        piece = keys_.nameAt(index_);
        break;
      case 1:
        piece = "=";
        break;
      default:
        piece = keys_.valueAt(index_);
        ++index_;
    }
    step_ = (step_ + 1) % 3;
    return true;
  }

 private:
  const KeyMap& keys_;
  std::size_t index_ = 0;
  int step_ = 0;
};

// One extra byte per backslash or double quote, matching writeText's escaping: a"b is 3 bytes and
// measures 4.
std::size_t escapedLength(std::string_view value) {
  std::size_t length = value.size();
  for (const char c : value) length += (c == '\\' || c == '"') ? 1 : 0;
  return length;
}

// `text` with each backslash deleted and the character after it kept.
std::string removeEscapes(std::string_view text) {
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

}  // namespace

std::size_t KeyMap::count() const {
  return entries_.size();
}

std::string_view KeyMap::nameAt(std::size_t index) const noexcept {
  const Entry& entry = entries_[index];
  return {text_.data() + entry.offset, entry.nameSize};
}

std::string_view KeyMap::valueAt(std::size_t index) const noexcept {
  const Entry& entry = entries_[index];
  return {text_.data() + entry.offset + entry.nameSize, entry.valueSize};
}

// Binary search over entries_, which addChecked keeps ordered by compareIgnoreCase; the result is
// both the lookup position and the insertion point.
std::size_t KeyMap::lowerBound(std::string_view name) const noexcept {
  std::size_t low = 0;
  std::size_t high = entries_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (compareIgnoreCase(nameAt(middle), name) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::optional<std::string_view> KeyMap::find(std::string_view name) const noexcept {
  const std::size_t at = lowerBound(name);
  if (at == entries_.size() || compareIgnoreCase(nameAt(at), name) != 0) return std::nullopt;
  return valueAt(at);
}

std::string_view KeyMap::value(std::string_view name) const {
  const std::optional<std::string_view> found = find(name);
  if (!found) throwInvalidArgument(message::kPropertyNotFound);
  return *found;
}

void KeyMap::add(std::string_view name, std::string_view value) {
  addChecked(name, value, IdentifierRule());
}

void KeyMap::addChecked(std::string_view name, std::string_view value,
                        const IdentifierRule& isIdentifier) {
  if (!isIdentifier(name)) throwInvalidArgument(message::kIllegalPropertyName);
  const std::size_t at = lowerBound(name);
  // A name already present in any letter case leaves the map unchanged, so the first value wins.
  if (at != entries_.size() && compareIgnoreCase(nameAt(at), name) == 0) return;  // kept
  const std::size_t offset = text_.size();
  const std::size_t size = name.size() + value.size();
  // For example, re-adding a key from its own nameAt view: extend could move text_ to a new block
  // and free the one the view points into before the copy.
  if (refersTo(name) || refersTo(value)) {
    // A view of this map's own text would not survive its growing.
    const std::string held = std::string(name).append(value);
    text_.append(held.data(), size);
  } else {
    char* const out = text_.extend(size);
    std::memcpy(out, name.data(), name.size());
    std::memcpy(out + name.size(), value.data(), value.size());
  }
  // If the entry cannot be inserted, the bytes just appended are erased again so text_ holds only
  // bytes some entry refers to.
  try {
    entries_.insert(at, Entry{offset, name.size(), value.size()});
  } catch (...) {
    text_.erase(offset, size);
    throw;
  }
}

bool KeyMap::refersTo(std::string_view piece) const noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
  const auto at = reinterpret_cast<std::uintptr_t>(piece.data());
  return !piece.empty() && at >= begin && at < begin + text_.size();
}

void KeyMap::remove(std::string_view name) {
  const std::size_t at = lowerBound(name);
  if (at == entries_.size() || compareIgnoreCase(nameAt(at), name) != 0) return;
  const Entry gone = entries_[at];
  const std::size_t size = gone.nameSize + gone.valueSize;
  text_.erase(gone.offset, size);
  entries_.erase(at, 1);
  // The text is in add order, not name order, so every entry is checked: removing 4 bytes at
  // offset 3 moves an entry at offset 7 to 3.
  for (Entry& entry : entries_) {
    if (entry.offset > gone.offset) entry.offset -= size;
  }
}

int KeyMap::compare(const KeyMap& other) const {
  return detail::compareFoldedPieces(KeyPieces(*this), KeyPieces(other));
}

void KeyMap::clear() {
  text_.clear();
  entries_.clear();
}

std::pair<std::string_view, std::string_view> KeyMap::at(std::size_t index) const {
  if (index >= entries_.size()) throwOutOfRange();
  return {nameAt(index), valueAt(index)};
}

std::string KeyMap::toText() const {
  // Sized from textLength first so that writeText fills the string exactly.
  std::string text(textLength(false), '\0');
  writeText(text.data(), false);
  return text;
}

std::size_t KeyMap::textLength(bool escapeValues) const {
  // n keys take n - 1 commas, and each nonempty value adds "=", two quotes and its bytes: a="1",b
  // measures 1 comma + 1 + 4 + 1 = 7.
  std::size_t length = entries_.empty() ? 0 : entries_.size() - 1;  // the commas
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view value = valueAt(i);
    length += entries_[i].nameSize;
    if (!value.empty()) length += 3 + (escapeValues ? escapedLength(value) : value.size());
  }
  return length;
}

// Must write exactly what textLength counts for the same flag, since callers size their buffer
// from it.
char* KeyMap::writeText(char* out, bool escapeValues) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i != 0) *out++ = ',';
    out = writePiece(out, nameAt(i));
    const std::string_view value = valueAt(i);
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
  // text may view unescaped, which lives only during this call; addChecked copies each name and
  // value into text_.
  const std::string_view text = unescapedPathView(source, unescaped);
  // The names and values are no longer than the text they are read from.
  text_.reserve(text_.size() + text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A name ends at its "=", or at a "," when the key was written bare
    // (empty value), so that every written key text reads back.
    const std::size_t nameEnd = findEither(text, pos, '=', ',');
    const std::string_view name = text.substr(pos, nameEnd - pos);
    // Past the "=", or, when the name ended at a comma or the end, at that spot, so the value
    // reads empty.
    pos = (nameEnd < text.size() && text[nameEnd] == '=') ? nameEnd + 1 : nameEnd;

    const std::size_t valueStart = pos;
    bool quoted = false;
    // Commas inside double quotes do not end the value: in k="a,b",m=1 the value of k is "a,b".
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
    // An illegal name throws here with the earlier keys kept; a repeated name is ignored.
    addChecked(name, value, isIdentifier);
    if (pos < text.size() && text[pos] == ',') ++pos;
  }
}

// In a=\"x\" the "=" comes first and a backslash precedes any quote, so it is escaped; a="x\y"
// meets the quote first and is not.
bool isEscapedPathText(std::string_view text) noexcept {
  if (startsWithBackslashes(text, 4)) return true;
  // The first backslash must come after an "=" and before every quote
  // (there may be none after it).
  const std::size_t mark = findOneOf(text, 0, '=', '\\', '"');
  if (mark == text.size() || text[mark] != '=') return false;
  const std::size_t after = findEither(text, mark + 1, '\\', '"');
  return after < text.size() && text[after] == '\\';
}

std::string_view unescapedPathView(std::string_view text, std::string& storage) {
  if (!isEscapedPathText(text)) return text;
  // Only the escaped case copies; otherwise the answer views text itself and storage is untouched.
  storage = removeEscapes(text);
  return storage;
}

}  // namespace tessel
