// The key properties of an object path: an ordered map from key name to key
// value whose names are identifiers, compared and ordered without regard to
// letter case, so that it never holds two names that differ only in case.
//
// The names and values live in one text buffer (each name followed by its
// value) and the keys in a flat array of offsets into it, kept in name
// order; both hold a few keys inside the object, so that the keys of a
// typical path cost no allocation.  The views the accessors answer stay
// valid until the map changes, moves or is destroyed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/ascii.h"
#include "common/cim_text.h"
#include "common/inline_vector.h"

namespace tessel {

class KeyMap {
 public:
  KeyMap() = default;
  KeyMap(const KeyMap&) = default;
  KeyMap& operator=(const KeyMap&) = default;
  virtual ~KeyMap() = default;

  virtual std::size_t count() const;
  // The value of the key named `name` (any letter case); raises
  // "property not found." when there is none.
  virtual std::string_view value(std::string_view name) const;
  // The value of the key named `name` (any letter case), if there is one.
  std::optional<std::string_view> find(std::string_view name) const noexcept;
  // Adds the key unless one of that name exists, which keeps its value;
  // raises "illegal property name." when `name` is not an identifier.
  virtual void add(std::string_view name, std::string_view value);
  // Removes the key of that name, if any.
  virtual void remove(std::string_view name);
  // Three-way comparison of the concatenated name=value texts, lower-cased.
  virtual int compare(const KeyMap& other) const;
  virtual void clear();

  // The name and value at `index` in map order; raises an out-of-range
  // error with an empty message when `index` is not below count().
  std::pair<std::string_view, std::string_view> at(std::size_t index) const;

  // name="value" pairs separated by ","; a key with an empty value is its
  // bare name.  Values are written as they are.
  std::string toText() const;
  // The length of toText(), or with `escapeValues` of the text whose values
  // have a backslash before every backslash and double quote; and that text
  // written at `out`, which has room for it, answering the position after
  // it.  A path writes its keys with these into its own text.
  std::size_t textLength(bool escapeValues) const;
  char* writeText(char* out, bool escapeValues) const;

  // Reads name=value pairs separated by commas that are outside double
  // quotes, after unescaping the text when it is escaped; surrounding quotes
  // of a value are removed, and a bare name has an empty value.  A repeated
  // name keeps its first value.
  static KeyMap parse(const std::string& text);
  // Adds the keys of `text`, read as parse() reads them, to this map; raises
  // as add() does, keeping the keys added before.
  void read(std::string_view text);

  // The name and value at `index` in map order, `index` below count().
  std::string_view nameAt(std::size_t index) const noexcept;
  std::string_view valueAt(std::size_t index) const noexcept;

 private:
  // A key: its name at `offset` of the text, its value right after it.
  struct Entry {
    std::size_t offset;
    std::size_t nameSize;
    std::size_t valueSize;
  };

  void addChecked(std::string_view name, std::string_view value, const IdentifierRule& rule);
  // Whether `piece` lies in this map's text.
  bool refersTo(std::string_view piece) const noexcept;
  // The position of the first key whose name does not order before `name`.
  std::size_t lowerBound(std::string_view name) const noexcept;

  InlineVector<char, 48> text_;
  InlineVector<Entry, 4> entries_;
};

// Whether a path or key text is escaped: it starts with four backslashes, or
// its first "=" comes before its first backslash and that backslash before
// its first double quote.
bool isEscapedPathText(std::string_view text) noexcept;

// The text with its escaping removed when it is escaped (each backslash
// deleted and the character after it kept literally): a view of `text`
// itself when it is not escaped, else of `storage`, which receives the
// unescaped copy.
std::string_view unescapedPathView(std::string_view text, std::string& storage);

}  // namespace tessel
