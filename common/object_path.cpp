/*
 * Parses, builds, compares and writes object paths. The text constructor unescapes its source,
 * cuts the head at backslashes, colon and dot, checks the namespace and class as identifiers,
 * packs the head parts into head_ through setParts and hands the rest to the key map. The object
 * constructor reads the same parts from system and key properties. Every setter rebuilds the whole
 * head through setPart, and part() slices head_ by the sizes in sizes_.
 */
#include "common/object_path.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/bstr_holder.h"
#include "common/cim_text.h"
#include "common/errors.h"
#include "common/folded_compare.h"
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
  // The bounds start as an empty range (upper - lower = -1), so when a bound cannot be read the
  // loop adds nothing.
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(names.get(), 1, &lower);
  SafeArrayGetUBound(names.get(), 1, &upper);
  BSTR* data = nullptr;
  if (FAILED(SafeArrayAccessData(names.get(), reinterpret_cast<void**>(&data)))) return list;
  // Adding a name can throw; the data is unaccessed before the exception goes on, so the array is
  // not left locked.
  try {
    // Each name is copied with its SysStringLen length, so an embedded NUL is kept.
    for (LONG i = 0; i <= upper - lower; ++i) list.emplace_back(data[i], SysStringLen(data[i]));
  } catch (...) {
    SafeArrayUnaccessData(names.get());
    throw;
  }
  SafeArrayUnaccessData(names.get());
  return list;
}

// The pieces of a path's head, compared as one text: prefix, "!", server,
// "!", namespace, "!", model class, "!".
class HeadPieces {
 public:
  HeadPieces(std::string_view prefix, std::string_view server, std::string_view nameSpace,
             std::string_view modelClass)
      : parts_{prefix, server, nameSpace, modelClass} {}

  bool next(std::string_view& piece) {
    // Eight pieces in all: even steps give the parts, odd steps the separator, e.g. step 2 gives
    // the server and step 3 "!".
    if (step_ == 8) return false;
    piece = step_ % 2 == 0 ? parts_[step_ / 2] : std::string_view("!");
    ++step_;
    return true;
  }

 private:
  std::string_view parts_[4];
  int step_ = 0;
};

// Splits at each backslash and checks every element, e.g. root\cimv2 as root then cimv2; an
// element after a trailing backslash is checked as empty.
void checkNamespace(std::string_view nameSpace, const IdentifierRule& isIdentifier) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = findChar(nameSpace, start, '\\');
    if (!isIdentifier(nameSpace.substr(start, end - start))) {
      throwInvalidArgument(message::kInvalidNamespacePath);
    }
    if (end == nameSpace.size()) return;
    start = end + 1;
  }
}

void checkModelClass(std::string_view modelClass, const IdentifierRule& isIdentifier) {
  if (!isIdentifier(modelClass)) throwInvalidArgument(message::kInvalidModelClass);
}

}  // namespace

// Reads the parts as views of the text (of its unescaped copy when it is
// escaped) and stores them together; the keys go straight into the path's
// map.
ObjectPath::ObjectPath(std::string_view source) {
  const IdentifierRule isIdentifier;
  std::string unescaped;
  const std::string_view text = unescapedPathView(source, unescaped);
  std::string_view parts[kParts];
  std::size_t pos = 0;
  // Only a text opening with two backslashes has a server; e.g. \\srv\root\cimv2:Fan.DeviceID="1"
  // gives server srv, namespace root\cimv2, class Fan and key text DeviceID="1". The prefix stays
  // empty here.
  if (startsWithBackslashes(text, 2)) {
    const std::size_t serverEnd = findEither(text, 2, '\\', ':');
    parts[kServer] = text.substr(2, serverEnd - 2);
    pos = serverEnd;
    if (pos < text.size() && text[pos] == '\\') {
      const std::size_t nsEnd = findChar(text, pos + 1, ':');
      parts[kNamespace] = text.substr(pos + 1, nsEnd - pos - 1);
      checkNamespace(parts[kNamespace], isIdentifier);
      pos = nsEnd;
    }
    if (pos < text.size() && text[pos] == ':') ++pos;
  }
  const std::size_t classEnd = findChar(text, pos, '.');
  parts[kModelClass] = text.substr(pos, classEnd - pos);
  checkModelClass(parts[kModelClass], isIdentifier);
  // Copies the views into head_, so `unescaped` may end with the constructor.
  setParts(parts);
  pos = classEnd;
  if (pos < text.size() && text[pos] == '.') ++pos;
  // Keys are read only when text follows the dot; "Fan." has none.
  if (pos < text.size()) keys_.read(text.substr(pos));
}

ObjectPath::ObjectPath(IWbemClassObject* object) {
  if (object == nullptr) throwInvalidArgument(message::kNoClassObject);
  // A failed read, or a namespace that is not an identifier, leaves the part empty.
  try {
    setServer(propertyText(object, WIDE("__SERVER")));
  } catch (...) {
  }
  try {
    setNamespace(propertyText(object, WIDE("__NAMESPACE")));
  } catch (...) {
  }
  // A class that is not an identifier also becomes the failed-class-name error.
  try {
    setModelClass(propertyText(object, WIDE("__CLASS")));
  } catch (...) {
    throwInvalidArgument(message::kFailedToGetClassName);
  }
  for (const BstrHolder& name : keyNames(object)) {
    try {
      const std::string value = propertyText(object, name.get());
      keys_.add(wideToUtf8(bstrToWide(name.get())), value);
    } catch (...) {
      throwInvalidArgument(message::kCouldNotGetKeyValue);
    }
  }
}

// A part starts after the sizes of those before it; sizes 0, 3, 10, 3 put the model class at
// offset 13.
std::string_view ObjectPath::part(Part which) const noexcept {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < which; ++i) offset += sizes_[i];
  return {head_.data() + offset, sizes_[which]};
}

// Measures first so the buffer is extended once, and writes into a fresh buffer before moving it
// in, because the parts may be views of head_ itself, as setPart passes them.
void ObjectPath::setParts(const std::string_view (&parts)[kParts]) {
  std::size_t total = 0;
  for (const std::string_view piece : parts) total += piece.size();
  InlineVector<char, 64> head;
  char* out = head.extend(total);
  for (const std::string_view piece : parts) out = writePiece(out, piece);
  head_ = std::move(head);
  for (std::size_t i = 0; i < kParts; ++i) sizes_[i] = parts[i].size();
}

void ObjectPath::setPart(Part which, std::string_view value) {
  std::string_view parts[kParts] = {prefix(), server(), nameSpace(), modelClass()};
  parts[which] = value;
  setParts(parts);
}

int ObjectPath::compare(const ObjectPath& other) const {
  // The "!" keeps part boundaries apart: server ab with namespace c gives ab!c!, unlike a!bc!.
  const int byHead = detail::compareFoldedPieces(
      HeadPieces(prefix(), server(), nameSpace(), modelClass()),
      HeadPieces(other.prefix(), other.server(), other.nameSpace(), other.modelClass()));
  return byHead != 0 ? byHead : keys_.compare(other.keys_);
}

void ObjectPath::clear() {
  head_.clear();
  for (std::size_t& size : sizes_) size = 0;
  keys_.clear();
}

void ObjectPath::setServer(std::string_view server) {
  setPart(kServer, server);
}

void ObjectPath::setNamespace(std::string_view nameSpace) {
  checkNamespace(nameSpace, IdentifierRule());
  setPart(kNamespace, nameSpace);
}

void ObjectPath::setModelClass(std::string_view modelClass) {
  checkModelClass(modelClass, IdentifierRule());
  setPart(kModelClass, modelClass);
}

void ObjectPath::setKeys(const KeyMap& keys) {
  keys_ = keys;
}

std::string ObjectPath::toText() const {
  return written(false);
}

std::string ObjectPath::toEscapedText() const {
  return written(true);
}

// Measures the text first, so that it is allocated once.
std::string ObjectPath::written(bool escapeValues) const {
  const std::string_view prefix = part(kPrefix);
  const std::string_view server = part(kServer);
  const std::string_view nameSpace = part(kNamespace);
  const std::string_view modelClass = part(kModelClass);
  const bool hasKeys = keys_.count() != 0;
  // E.g. server srv, namespace root\cimv2, class Fan, no prefix or keys: 3 + 2 + 3 + 1 + 10 + 1 =
  // 20 characters.
  std::size_t length = modelClass.size();
  if (!prefix.empty()) length += prefix.size() + 1;
  if (!server.empty()) length += 2 + server.size() + 1 + nameSpace.size() + 1;
  if (hasKeys) length += 1 + keys_.textLength(escapeValues);
  std::string text(length, '\0');
  char* out = text.data();
  if (!prefix.empty()) {
    out = writePiece(out, prefix);
    *out++ = ':';
  }
  if (!server.empty()) {
    *out++ = '\\';
    *out++ = '\\';
    out = writePiece(out, server);
    *out++ = '\\';
    out = writePiece(out, nameSpace);
    *out++ = ':';
  }
  out = writePiece(out, modelClass);
  if (hasKeys) {
    *out++ = '.';
    // The length written must equal textLength with the same flag, which sized the string.
    keys_.writeText(out, escapeValues);
  }
  return text;
}

}  // namespace tessel
