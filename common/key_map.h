// The key properties of an object path: an ordered map from key name to key
// value whose names are identifiers, compared and ordered without regard to
// letter case, so that it never holds two names that differ only in case.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/ascii.h"
#include "common/cim_text.h"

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
  virtual std::string value(const std::string& name) const;
  // Adds the key unless one of that name exists, which keeps its value;
  // raises "illegal property name." when `name` is not an identifier.
  virtual void add(const std::string& name, const std::string& value);
  // Removes the key of that name, if any.
  virtual void remove(const std::string& name);
  // Three-way comparison of the concatenated name=value texts, lower-cased.
  virtual int compare(const KeyMap& other) const;
  virtual void clear();

  // The name and value at `index` in map order; raises an out-of-range
  // error with an empty message when `index` is not below count().
  std::pair<std::string, std::string> at(std::size_t index) const;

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

  // Orders names by compareIgnoreCase; transparent, so that a name given as
  // a view is found and inserted without a temporary string.
  struct NameLess : IgnoreCaseLess {
    using is_transparent = void;
  };
  using Entries = std::map<std::string, std::string, NameLess>;
  const Entries& entries() const { return entries_; }

 private:
  void addChecked(std::string_view name, std::string_view value, const IdentifierRule& rule);

  Entries entries_;
};

// Whether a path or key text is escaped: it starts with four backslashes, or
// its first "=" comes before its first backslash and that backslash before
// its first double quote.
bool isEscapedPathText(std::string_view text) noexcept;

// The text with its escaping removed when it is escaped: each backslash is
// deleted and the character after it kept literally.  Otherwise the text as
// it is.
std::string unescapePathText(std::string_view text);

}  // namespace tessel
