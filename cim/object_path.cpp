// Reading object paths and writing instance paths.
#include "cim/object_path.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cim/cim_types.h"

namespace tessel::cim {

namespace {

bool isLetter(WCHAR c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(WCHAR c) noexcept {
  return c >= '0' && c <= '9';
}
bool isSlash(WCHAR c) noexcept {
  return c == '\\' || c == '/';
}

// Reads a path in one pass with a cursor: optional server, optional namespace, class name, then
// either "=value", "=@" or a dotted key list. It gives up with nothing at the first malformed
// part.
class PathReader {
 public:
  explicit PathReader(WideView text) : text_(text) {}

  std::optional<ParsedPath> read() {
    if (text_.empty()) return std::nullopt;
    ParsedPath path;
    // Two leading slashes of either kind start a server, which runs to the next slash or colon.
    // "\\S:Class" is accepted with no namespace, but the colon itself is required.
    if (text_.size() >= 2 && isSlash(text_[0]) && isSlash(text_[1])) {
      pos_ = 2;
      const std::size_t start = pos_;
      while (pos_ < text_.size() && !isSlash(text_[pos_]) && text_[pos_] != ':') ++pos_;
      path.server = WideString(text_.substr(start, pos_ - start));
      if (path.server.empty()) return std::nullopt;
      if (pos_ < text_.size() && isSlash(text_[pos_])) {
        ++pos_;
        if (!readNamespace(path)) return std::nullopt;
      }
      if (pos_ >= text_.size() || text_[pos_] != ':') return std::nullopt;
      ++pos_;
    } else if (const std::size_t colon = namespaceColon(); colon != WideView::npos) {
      if (!readNamespace(path)) return std::nullopt;
      ++pos_;  // the colon
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '.' && text_[pos_] != '=') ++pos_;
    path.className = WideString(text_.substr(start, pos_ - start));
    if (!isIdentifier(path.className)) return std::nullopt;
    if (pos_ == text_.size()) return path;
    // The unnamed form takes exactly one value or "@", with nothing after it.
    if (text_[pos_] == '=') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '@') {
        ++pos_;
        path.singleton = true;
      } else {
        PathKey key;
        if (!readValue(key)) return std::nullopt;
        path.keys.push_back(std::move(key));
      }
      return pos_ == text_.size() ? std::optional<ParsedPath>(std::move(path)) : std::nullopt;
    }
    ++pos_;  // the dot
    // Traced on Class.A=1,B="x": name A, value 1, a comma; then name B, quoted value x, and the
    // end of the text returns both keys.
    for (;;) {
      PathKey key;
      const std::size_t nameStart = pos_;
      while (pos_ < text_.size() && text_[pos_] != '=') ++pos_;
      key.name = WideString(text_.substr(nameStart, pos_ - nameStart));
      if (!isIdentifier(key.name) || pos_ == text_.size()) return std::nullopt;
      ++pos_;
      if (!readValue(key)) return std::nullopt;
      // Key names are compared case-insensitively, so Class.A=1,a=2 is rejected.
      for (const PathKey& other : path.keys) {
        if (equalsIgnoreCase(other.name, key.name)) return std::nullopt;
      }
      path.keys.push_back(std::move(key));
      if (pos_ == text_.size()) return path;
      if (text_[pos_] != ',') return std::nullopt;
      ++pos_;
    }
  }

 private:
  // The position of a colon that ends a namespace before the class name:
  // one that comes before any ".", "=" or quote.
  std::size_t namespaceColon() const noexcept {
    for (std::size_t i = pos_; i < text_.size(); ++i) {
      const WCHAR c = text_[i];
      if (c == ':') return i;
      if (c == '.' || c == '=' || c == '"') break;
    }
    return WideView::npos;
  }

  // Forward slashes become backslashes, and each element must be an identifier: "root/cimv2" reads
  // as root\cimv2, while "root\\x" fails on its empty element. It succeeds only if a colon
  // follows.
  bool readNamespace(ParsedPath& path) {
    WideString ns;
    std::size_t elementStart = pos_;
    while (pos_ < text_.size() && text_[pos_] != ':') {
      if (isSlash(text_[pos_])) {
        if (!isIdentifier(text_.substr(elementStart, pos_ - elementStart))) return false;
        ns += '\\';
        elementStart = pos_ + 1;
      } else {
        ns += text_[pos_];
      }
      ++pos_;
    }
    if (elementStart == pos_ || !isIdentifier(text_.substr(elementStart, pos_ - elementStart))) {
      return false;
    }
    path.namespacePath = std::move(ns);
    return pos_ < text_.size();
  }

  bool readValue(PathKey& key) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
      key.quoted = true;
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '"') {
        // A backslash takes the next character literally; a backslash or quote left open at the
        // end fails the read.
        if (text_[pos_] == '\\') {
          ++pos_;
          if (pos_ == text_.size()) return false;
        }
        key.value += text_[pos_++];
      }
      if (pos_ == text_.size()) return false;
      ++pos_;  // closing quote
      return true;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',') ++pos_;
    key.value = WideString(text_.substr(start, pos_ - start));
    if (key.value.empty()) return false;
    for (WCHAR c : key.value) {
      if (!(isLetter(c) || isDigit(c) || c == '-' || c == '+' || c == '.')) return false;
    }
    return true;
  }

  WideView text_;
  std::size_t pos_ = 0;
};

WideString decimal(unsigned long long magnitude, bool negative) {
  return widen((negative ? "-" : "") + std::to_string(magnitude));
}

WideString signedText(long long v) {
  // Negating in unsigned arithmetic gives the magnitude even for the lowest long long, whose
  // signed negation would overflow: -9223372036854775808 gives magnitude 9223372036854775808.
  return v < 0 ? decimal(0 - static_cast<unsigned long long>(v), true)
               : decimal(static_cast<unsigned long long>(v), false);
}

}  // namespace

std::optional<ParsedPath> parseObjectPath(WideView text) {
  return PathReader(text).read();
}

bool isIdentifier(WideView name) noexcept {
  if (name.empty() || !(isLetter(name[0]) || name[0] == '_')) return false;
  for (WCHAR c : name) {
    if (!(isLetter(c) || isDigit(c) || c == '_')) return false;
  }
  return true;
}

WideString escapeQuoted(WideView text) {
  WideString escaped;
  escaped.reserve(text.size() + 2);
  for (WCHAR c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

WideString formatKeyValue(const PropertyDefinition& property, const Value& value) {
  const VARIANT& v = value.variant();
  switch (v.vt) {
    case VT_BSTR: {
      const WideString text = *value.asString();
      const CIMTYPE base = baseType(property.type);
      // 64-bit integers travel as strings and are written unquoted, so a uint64 key of
      // 18446744073709551615 appears as digits.
      if (base == CIM_SINT64 || base == CIM_UINT64) return text;
      WideString quoted;
      quoted += '"';
      quoted += escapeQuoted(text);
      quoted += '"';
      return quoted;
    }
    case VT_BOOL:
      return v.boolVal != VARIANT_FALSE ? widen("TRUE") : widen("FALSE");
    case VT_UI1:
      return decimal(v.bVal, false);
    case VT_I2:
      // CHAR16 held in VT_I2 and uint32 held in VT_I4 are read back as unsigned: an lVal of -1 for
      // a uint32 key is written 4294967295.
      if (baseType(property.type) == CIM_CHAR16) return decimal(static_cast<USHORT>(v.iVal), false);
      return signedText(v.iVal);
    case VT_I4:
      if (baseType(property.type) == CIM_UINT32) return decimal(static_cast<ULONG>(v.lVal), false);
      return signedText(v.lVal);
    case VT_R4:
    case VT_R8: {
      char buffer[64];
      // "%.17g" gives enough digits for a double to read back to the same value; a float is
      // promoted to double when passed to snprintf.
      std::snprintf(buffer, sizeof buffer, "%.17g", v.vt == VT_R4 ? v.fltVal : v.dblVal);
      return widen(buffer);
    }
    default:
      // Any other variant type, including null or empty, formats as an empty string.
      return WideString();
  }
}

std::optional<WideString> relativePath(const ClassDefinition& definition,
                                       const std::vector<Value>& values) {
  // A singleton's path ignores the values.
  if (definition.isSingleton()) return definition.name + widen("=@");
  std::vector<std::size_t> keys = definition.keyIndexes();
  if (keys.empty()) return std::nullopt;
  // Keys are sorted by name, ignoring case, so the path does not depend on the order in which the
  // class declares them: keys Zed and alpha give Class.alpha=…,Zed=….
  std::sort(keys.begin(), keys.end(), [&](std::size_t a, std::size_t b) {
    return compareIgnoreCase(definition.properties[a].name, definition.properties[b].name) < 0;
  });
  WideString path = definition.name;
  path += '.';
  bool first = true;
  for (std::size_t index : keys) {
    // A key missing from values or set to null yields nothing rather than a partial path.
    if (index >= values.size() || values[index].isNull()) return std::nullopt;
    if (!first) path += ',';
    first = false;
    path += definition.properties[index].name;
    path += '=';
    path += formatKeyValue(definition.properties[index], values[index]);
  }
  return path;
}

// The parts are joined as given, with nothing checked or escaped.
WideString fullPath(WideView server, WideView namespacePath, WideView relative) {
  WideString path = widen("\\\\");
  path += server;
  path += '\\';
  path += namespacePath;
  path += ':';
  path += relative;
  return path;
}

}  // namespace tessel::cim
