// A parsed WMI object path: prefix, server, namespace, model class and key
// properties, e.g. \\srv\root\cimv2:VELSYS_Fan.DeviceID="1".  Works on narrow
// UTF-8 text; text from WMI is converted from wide text first.
//
// The four head parts live one after another in one text buffer and the
// keys in a KeyMap of the same kind: a path of typical length is parsed
// without allocating, and a longer one with one block per buffer.  The
// accessors answer views of that buffer, valid until the path changes,
// moves or is destroyed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/inline_vector.h"
#include "common/key_map.h"
#include "platform/platform.h"

namespace tessel {

class ObjectPath {
 public:
  ObjectPath() = default;
  ObjectPath(const ObjectPath&) = default;
  ObjectPath& operator=(const ObjectPath&) = default;
  virtual ~ObjectPath() = default;

  // Parses a path text; raises the errors of the setters it uses.
  explicit ObjectPath(std::string_view text);

  // The path of a class or instance: its __SERVER and __NAMESPACE (left
  // empty when they cannot be read), its __CLASS (raises "failed to get class
  // name."), and its key properties (raises "could not get key value.").
  // Raises invalid-argument with an empty text when `object` is null.
  explicit ObjectPath(IWbemClassObject* object);

  // Negative, zero or positive; zero when the paths are equal without regard
  // to letter case, keys and values included.
  virtual int compare(const ObjectPath& other) const;
  // Empties all five parts.
  virtual void clear();

  std::string_view prefix() const noexcept { return part(kPrefix); }
  std::string_view server() const noexcept { return part(kServer); }
  std::string_view nameSpace() const noexcept { return part(kNamespace); }
  std::string_view modelClass() const noexcept { return part(kModelClass); }
  KeyMap& keys() { return keys_; }
  const KeyMap& keys() const { return keys_; }

  // Stores the server unchecked (without leading backslashes).
  void setServer(std::string_view server);
  // Raises "invalid namespace path value." when an element between
  // backslashes is not an identifier; the old value then stays.
  void setNamespace(std::string_view nameSpace);
  // Raises "invalid model class value." when `modelClass` is not an
  // identifier; the old value then stays.
  void setModelClass(std::string_view modelClass);
  void setKeys(const KeyMap& keys);

  // The path text: [prefix:][\\server\namespace:]class[.keys].  Without a
  // server the namespace is not written.
  std::string toText() const;
  // The path text with every backslash and double quote of a key value
  // escaped by a backslash.
  std::string toEscapedText() const;

 private:
  enum Part : std::size_t { kPrefix, kServer, kNamespace, kModelClass, kParts };

  std::string written(bool escapeValues) const;
  std::string_view part(Part which) const noexcept;
  // Stores the four parts, which may be views of the current ones.
  void setParts(const std::string_view (&parts)[kParts]);
  void setPart(Part which, std::string_view value);

  InlineVector<char, 64> head_;  // prefix, server, namespace, class
  std::size_t sizes_[kParts] = {};
  KeyMap keys_;
};

}  // namespace tessel
