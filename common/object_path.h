// A parsed WMI object path: prefix, server, namespace, model class and key
// properties, e.g. \\srv\root\cimv2:VELSYS_Fan.DeviceID="1".  Works on narrow
// UTF-8 text; text from WMI is converted from wide text first.
#pragma once

#include <string>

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
  explicit ObjectPath(const std::string& text);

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

  const std::string& prefix() const { return prefix_; }
  const std::string& server() const { return server_; }
  const std::string& nameSpace() const { return namespace_; }
  const std::string& modelClass() const { return modelClass_; }
  KeyMap& keys() { return keys_; }
  const KeyMap& keys() const { return keys_; }

  // Stores the server unchecked (without leading backslashes).
  void setServer(const std::string& server);
  // Raises "invalid namespace path value." when an element between
  // backslashes is not an identifier; the old value then stays.
  void setNamespace(const std::string& nameSpace);
  // Raises "invalid model class value." when `modelClass` is not an
  // identifier; the old value then stays.
  void setModelClass(const std::string& modelClass);
  void setKeys(const KeyMap& keys);

  // The path text: [prefix:][\\server\namespace:]class[.keys].  Without a
  // server the namespace is not written.
  std::string toText() const;
  // The path text with every backslash and double quote of a key value
  // escaped by a backslash.
  std::string toEscapedText() const;

 private:
  std::string written(bool escapeValues) const;

  std::string prefix_;
  std::string server_;
  std::string namespace_;
  std::string modelClass_;
  KeyMap keys_;
};

}  // namespace tessel
