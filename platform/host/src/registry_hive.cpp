// The registry's tree in memory and its .reg text form.
#include "platform/host/src/registry_hive.h"

#include <cstdio>

#include "platform/host/registry.h"
#include "platform/host/src/ascii.h"

namespace tessel::host::registry {

namespace {

// Lower case of one Windows-1252 byte: A-Z, the accented capitals
// 0xC0-0xDE (except the multiplication sign), and the four capitals of the
// 0x80 row.
unsigned char foldByte(unsigned char c) noexcept {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A:
      return 0x9A;  // S caron
    case 0x8C:
      return 0x9C;  // OE
    case 0x8E:
      return 0x9E;  // Z caron
    case 0x9F:
      return 0xFF;  // Y diaeresis
    default:
      return c;
  }
}

constexpr char kHeader[] = "REGEDIT4";
constexpr char kDigits[] = "0123456789abcdef";

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Whether string data can be written in the quoted form and read back
// unchanged: one terminating NUL, no other NUL, no control characters.
bool quotable(const std::vector<BYTE>& data) {
  if (data.empty() || data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] < 0x20 || data[i] == 0x7F) return false;
  }
  return true;
}

// The hex form, wrapped after about 76 columns with a continuation.
void appendHex(std::string& out, std::size_t column, const std::vector<BYTE>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (column > 76) {
      out += "\\\n  ";
      column = 2;
    }
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++column;
    }
  }
}

void appendValue(std::string& out, const Value& value) {
  const std::size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    appendQuoted(out, value.name);
  }
  out += '=';
  if (value.type == REG_SZ && quotable(value.data)) {
    appendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                       value.data.size() - 1));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    const DWORD number =
        static_cast<DWORD>(value.data[0]) | (static_cast<DWORD>(value.data[1]) << 8) |
        (static_cast<DWORD>(value.data[2]) << 16) | (static_cast<DWORD>(value.data[3]) << 24);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
    out += text;
  } else {
    if (value.type == REG_BINARY) {
      out += "hex:";
    } else {
      out += "hex(" + std::to_string(value.type) + "):";
    }
    appendHex(out, out.size() - lineStart, value.data);
  }
  out += '\n';
}

void appendKey(std::string& out, const Key& key, const std::string& path) {
  out += '[';
  out += path;
  out += "]\n";
  for (const Value& value : key.values) appendValue(out, value);
  out += '\n';
  for (const auto& [folded, child] : key.children)
    appendKey(out, *child, path + '\\' + child->name);
}

// Reads a quoted text at `at` (which must be at its opening quote) and moves
// past the closing quote; false when it is not closed.
bool readQuoted(std::string_view line, std::size_t& at, std::string& out) {
  out.clear();
  if (at >= line.size() || line[at] != '"') return false;
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\' && at + 1 < line.size()) c = line[++at];
    out += c;
  }
  return false;
}

// Reads comma-separated hex bytes.
bool readHexBytes(std::string_view text, std::vector<BYTE>& out) {
  out.clear();
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  skipBlanks();
  while (at < text.size()) {
    if (at + 1 >= text.size()) return false;
    const int high = hexDigitValue(text[at]);
    const int low = hexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<BYTE>(high * 16 + low));
    at += 2;
    skipBlanks();
    if (at == text.size()) break;
    if (text[at] != ',') return false;
    ++at;
    skipBlanks();
  }
  return true;
}

// Parses the data part of a value line into `value`.
bool readData(std::string_view data, Value& value) {
  if (!data.empty() && data.front() == '"') {
    std::size_t at = 0;
    std::string text;
    if (!readQuoted(data, at, text) || at != data.size()) return false;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return true;
  }
  if (data.starts_with("dword:")) {
    const std::string_view digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    DWORD number = 0;
    for (const char c : digits) {
      const int digit = hexDigitValue(c);
      if (digit < 0) return false;
      number = number * 16 + static_cast<DWORD>(digit);
    }
    value.type = REG_DWORD;
    value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                  static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
    return true;
  }
  if (data.starts_with("hex:")) {
    value.type = REG_BINARY;
    return readHexBytes(data.substr(4), value.data);
  }
  if (data.starts_with("hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos || close == 4) return false;
    DWORD type = 0;
    for (const char c : data.substr(4, close - 4)) {
      const int digit = hexDigitValue(c);
      if (digit < 0 || type > 0x0FFFFFFF) return false;
      type = type * 16 + static_cast<DWORD>(digit);
    }
    value.type = type;
    return readHexBytes(data.substr(close + 2), value.data);
  }
  return false;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

std::string foldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
  return folded;
}

Key* Key::child(std::string_view name) const {
  const auto found = children.find(foldName(name));
  return found == children.end() ? nullptr : found->second.get();
}

Key& Key::childOrNew(std::string_view name, bool& created) {
  auto& slot = children[foldName(name)];
  created = !slot;
  if (created) {
    slot = std::make_unique<Key>();
    slot->name = std::string(name);
  }
  return *slot;
}

Value* Key::value(std::string_view name) {
  const std::string folded = foldName(name);
  for (Value& candidate : values) {
    if (foldName(candidate.name) == folded) return &candidate;
  }
  return nullptr;
}

const Value* Key::value(std::string_view name) const {
  return const_cast<Key*>(this)->value(name);
}

std::string writeHive(const Hive& hive) {
  std::string out = kHeader;
  out += "\n\n";
  for (const auto& [folded, root] : hive.children) appendKey(out, *root, root->name);
  return out;
}

Hive readHive(std::string_view text) {
  Hive hive;
  Key* current = nullptr;
  std::string pending;  // a value line with its continuations joined
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimmed(text.substr(at, end - at));
    at = end + 1;

    const bool valueLine = !line.empty() && (line.front() == '"' || line.front() == '@');
    if (!pending.empty() && !line.empty() && line.front() == '[') pending.clear();  // cut short
    if (!pending.empty() || valueLine) {
      // Only the hex forms continue on the next line; a quoted form ends
      // with its closing quote.
      if (!line.empty() && line.back() == '\\') {
        pending.append(line.substr(0, line.size() - 1));
        continue;
      }
      pending.append(line);
      const std::string_view whole = pending;
      Value value;
      std::size_t cursor = 0;
      bool good = true;
      if (whole.front() == '@') {
        cursor = 1;
      } else {
        good = readQuoted(whole, cursor, value.name);
      }
      if (good && cursor < whole.size() && whole[cursor] == '=' && current != nullptr &&
          readData(whole.substr(cursor + 1), value)) {
        if (Value* existing = current->value(value.name)) {
          *existing = std::move(value);
        } else {
          current->values.push_back(std::move(value));
        }
      }
      pending.clear();
      continue;
    }

    if (line.empty() || line.front() == ';' || line == kHeader ||
        line.starts_with("Windows Registry Editor")) {
      continue;
    }
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      current = nullptr;
      if (close == std::string_view::npos || close < 2 || line[1] == '-') continue;
      std::string_view path = line.substr(1, close - 1);
      Key* key = &hive;
      bool created = false;
      while (true) {
        const std::size_t slash = path.find('\\');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) key = &key->childOrNew(part, created);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
      }
      if (key != &hive) current = key;
    }
  }
  return hive;
}

}  // namespace tessel::host::registry
