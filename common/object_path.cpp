#include "common/object_path.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/bstr_holder.h"
#include "common/cim_text.h"
#include "common/errors.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel {

namespace {

// A property of `object` as UTF-8 text.  The result of Get is not examined: a
// failed read leaves the value empty.  A failed clear raises.
std::string propertyText(IWbemClassObject* object, const WCHAR* name) {
  VariantHolder value;
  object->Get(name, 0, value.receive(), nullptr, nullptr);
  std::string text = wideToUtf8(variantToWide(value.get()));
  value.clear();
  return text;
}

// The names of the key properties, in array order; none when the object
// cannot list them.
BstrList keyNames(IWbemClassObject* object) {
  UniqueSafeArray names;
  BstrList list;
  if (FAILED(object->GetNames(nullptr, WBEM_FLAG_KEYS_ONLY, nullptr, names.put())) || !names) {
    return list;
  }
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(names.get(), 1, &lower);
  SafeArrayGetUBound(names.get(), 1, &upper);
  BSTR* data = nullptr;
  if (FAILED(SafeArrayAccessData(names.get(), reinterpret_cast<void**>(&data)))) return list;
  try {
    for (LONG i = 0; i <= upper - lower; ++i) list.emplace_back(data[i], SysStringLen(data[i]));
  } catch (...) {
    SafeArrayUnaccessData(names.get());
    throw;
  }
  SafeArrayUnaccessData(names.get());
  return list;
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

ObjectPath::ObjectPath(const std::string& source) {
  const std::string text = unescapePathText(source);
  std::size_t pos = 0;
  if (text.rfind("\\\\", 0) == 0) {
    const std::size_t serverEnd = std::min(text.find_first_of("\\:", 2), text.size());
    setServer(text.substr(2, serverEnd - 2));
    pos = serverEnd;
    if (pos < text.size() && text[pos] == '\\') {
      const std::size_t nsEnd = std::min(text.find(':', pos + 1), text.size());
      setNamespace(text.substr(pos + 1, nsEnd - pos - 1));
      pos = nsEnd;
    }
    if (pos < text.size() && text[pos] == ':') ++pos;
  }
  const std::size_t classEnd = std::min(text.find('.', pos), text.size());
  setModelClass(text.substr(pos, classEnd - pos));
  pos = classEnd;
  if (pos < text.size() && text[pos] == '.') ++pos;
  if (pos < text.size()) setKeys(KeyMap::parse(text.substr(pos)));
}

ObjectPath::ObjectPath(IWbemClassObject* object) {
  if (object == nullptr) throwInvalidArgument(message::kNoClassObject);
  try {
    setServer(propertyText(object, WIDE("__SERVER")));
  } catch (...) {
  }
  try {
    setNamespace(propertyText(object, WIDE("__NAMESPACE")));
  } catch (...) {
  }
  try {
    setModelClass(propertyText(object, WIDE("__CLASS")));
  } catch (...) {
    throwInvalidArgument(message::kFailedToGetClassName);
  }
  KeyMap keys;
  for (const BstrHolder& name : keyNames(object)) {
    try {
      const std::string value = propertyText(object, name.get());
      keys.add(wideToUtf8(bstrToWide(name.get())), value);
    } catch (...) {
      throwInvalidArgument(message::kCouldNotGetKeyValue);
    }
  }
  setKeys(keys);
}

int ObjectPath::compare(const ObjectPath& other) const {
  const auto head = [](const ObjectPath& path) {
    return lowerCaseAscii(path.prefix_ + "!" + path.server_ + "!" + path.namespace_ + "!" +
                          path.modelClass_ + "!");
  };
  const int byHead = sign(head(*this).compare(head(other)));
  return byHead != 0 ? byHead : keys_.compare(other.keys_);
}

void ObjectPath::clear() {
  prefix_.clear();
  server_.clear();
  namespace_.clear();
  modelClass_.clear();
  keys_.clear();
}

void ObjectPath::setServer(const std::string& server) { server_ = server; }

void ObjectPath::setNamespace(const std::string& nameSpace) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(nameSpace.find('\\', start), nameSpace.size());
    if (!isIdentifier(nameSpace.substr(start, end - start))) {
      throwInvalidArgument(message::kInvalidNamespacePath);
    }
    if (end == nameSpace.size()) break;
    start = end + 1;
  }
  namespace_ = nameSpace;
}

void ObjectPath::setModelClass(const std::string& modelClass) {
  if (!isIdentifier(modelClass)) throwInvalidArgument(message::kInvalidModelClass);
  modelClass_ = modelClass;
}

void ObjectPath::setKeys(const KeyMap& keys) { keys_ = keys; }

std::string ObjectPath::toText() const {
  std::string text;
  if (!prefix_.empty()) text += prefix_ + ":";
  if (!server_.empty()) text += "\\\\" + server_ + "\\" + namespace_ + ":";
  text += modelClass_;
  if (keys_.count() != 0) text += "." + keys_.toText();
  return text;
}

std::string ObjectPath::toEscapedText() const {
  ObjectPath copy(*this);
  KeyMap escaped;
  for (const auto& [name, value] : keys_.entries()) {
    std::string text;
    for (const char c : value) {
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    escaped.add(name, text);
  }
  copy.setKeys(escaped);
  return copy.toText();
}

}  // namespace tessel
