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
      char form[16];
      std::snprintf(form, sizeof form, "hex(%x):", static_cast<unsigned>(value.type));
      out += form;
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

// A byte of the text as a message shows it: itself when printable ASCII,
// else its code.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", byte);
  return code;
}

// Reads the quoted text that starts at `at` (its opening quote) into `out`
// and moves past the closing quote.  \\ and \" are the only escapes.
void readQuoted(std::string_view line, std::size_t& at, std::string& out, std::size_t number) {
  out.clear();
  for (++at;;) {
    if (at >= line.size()) throw HiveDamage(number, "a quoted text is not closed");
    char c = line[at++];
    if (c == '"') return;
    if (c == '\\') {
      if (at >= line.size()) throw HiveDamage(number, "a quoted text is not closed");
      c = line[at++];
      if (c != '\\' && c != '"') {
        throw HiveDamage(number, "unknown escape \\" + shown(c) + " in a quoted text");
      }
    }
    out += c;
  }
}

// Reads comma-separated bytes of two hex digits each; blanks may surround
// the commas.
std::vector<BYTE> readHexBytes(std::string_view text, std::size_t number) {
  std::vector<BYTE> out;
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  skipBlanks();
  if (at == text.size()) return out;
  while (true) {
    if (at + 1 >= text.size() || hexDigitValue(text[at]) < 0 || hexDigitValue(text[at + 1]) < 0) {
      throw HiveDamage(number, "a byte of a hex value is not two hex digits");
    }
    out.push_back(static_cast<BYTE>(hexDigitValue(text[at]) * 16 + hexDigitValue(text[at + 1])));
    at += 2;
    skipBlanks();
    if (at == text.size()) return out;
    if (text[at] != ',') {
      throw HiveDamage(number,
                       "expected a comma between the bytes of a hex value, not " + shown(text[at]));
    }
    ++at;
    skipBlanks();
  }
}

// One to eight hex digits as a number.
bool readHexNumber(std::string_view digits, DWORD& number) {
  if (digits.empty() || digits.size() > 8) return false;
  number = 0;
  for (const char c : digits) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return false;
    number = number * 16 + static_cast<DWORD>(digit);
  }
  return true;
}

// Reads the data part of a value line (after its '=') into `value`.
void readData(std::string_view data, Value& value, std::size_t number) {
  if (!data.empty() && data.front() == '"') {
    std::size_t at = 0;
    std::string text;
    readQuoted(data, at, text, number);
    if (at != data.size()) throw HiveDamage(number, "text after the closing quote of a value");
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return;
  }
  if (data.starts_with("dword:")) {
    DWORD n = 0;
    if (!readHexNumber(data.substr(6), n)) {
      throw HiveDamage(number, "a dword value is not one to eight hex digits");
    }
    value.type = REG_DWORD;
    value.data = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                  static_cast<BYTE>(n >> 24)};
    return;
  }
  if (data.starts_with("hex:")) {
    value.type = REG_BINARY;
    value.data = readHexBytes(data.substr(4), number);
    return;
  }
  if (data.starts_with("hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos || !readHexNumber(data.substr(4, close - 4), value.type)) {
      throw HiveDamage(number, "a hex(type) value without a type of one to eight hex digits");
    }
    value.data = readHexBytes(data.substr(close + 2), number);
    return;
  }
  throw HiveDamage(number, "a value that is neither \"text\", dword:, hex: nor hex(type):");
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The lines of a hive's text with their numbers.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // The next line, trimmed; false at the end of the text.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', at_);
    ++number_;
    if (end == std::string_view::npos) {
      throw HiveDamage(number_, "the last line is cut short (it has no line end)");
    }
    const std::string_view raw = text_.substr(at_, end - at_);
    if (raw.find('\0') != std::string_view::npos) throw HiveDamage(number_, "a NUL byte");
    line = trimmed(raw);
    at_ = end + 1;
    return true;
  }
  std::size_t number() const noexcept { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

// The key that the key line `line` opens, made with its parents where
// missing.  `sections` holds the keys opened so far (by folded path) with
// their line numbers.
Key& openSection(Hive& hive, std::string_view line, std::size_t number,
                 std::map<std::string, std::size_t>& sections) {
  if (line.size() < 3 || line.back() != ']') {
    throw HiveDamage(number, "a key line that does not end with ']'");
  }
  std::string_view path = line.substr(1, line.size() - 2);
  if (path.front() == '-') throw HiveDamage(number, "a key deletion ([-...]) in a hive");
  const auto seen = sections.emplace(foldName(path), number);
  if (!seen.second) {
    throw HiveDamage(
        number, "a key given twice (first on line " + std::to_string(seen.first->second) + ")");
  }
  Key* key = &hive;
  bool created = false;
  while (true) {
    const std::size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    if (part.empty()) throw HiveDamage(number, "an empty key name in a key path");
    if (key == &hive && foldName(part) != "hkey_local_machine" &&
        foldName(part) != "hkey_current_user") {
      throw HiveDamage(number, "a key outside HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER");
    }
    key = &key->childOrNew(part, created);
    if (slash == std::string_view::npos) return *key;
    path.remove_prefix(slash + 1);
  }
}

// Reads the value line `line` (with its continuation lines, for the hex
// forms) into `key`.
void readValue(Key& key, std::string_view line, Lines& lines) {
  const std::size_t number = lines.number();
  Value value;
  std::size_t at = 1;
  if (line.front() == '"') {
    at = 0;
    readQuoted(line, at, value.name, number);
  }
  if (at >= line.size() || line[at] != '=') {
    throw HiveDamage(number, "expected '=' after the name of a value");
  }
  std::string data(line.substr(at + 1));
  // A hex form may go on over lines that each end with a backslash.
  if (data.starts_with("hex")) {
    while (!data.empty() && data.back() == '\\') {
      data.pop_back();
      std::string_view more;
      if (!lines.next(more)) throw HiveDamage(number, "a value continued past the end of the file");
      if (more.empty()) throw HiveDamage(lines.number(), "a continued value ends in a blank line");
      data.append(more);
    }
  }
  readData(data, value, number);
  if (key.value(value.name) != nullptr) throw HiveDamage(number, "a value given twice in one key");
  key.values.push_back(std::move(value));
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
  Lines lines(text);
  std::string_view line;
  if (!lines.next(line) || (line != kHeader && line != "Windows Registry Editor Version 5.00")) {
    throw HiveDamage(1, "the file does not start with the line REGEDIT4");
  }
  std::map<std::string, std::size_t> sections;
  Key* current = nullptr;
  while (lines.next(line)) {
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      current = &openSection(hive, line, lines.number(), sections);
    } else if (line.front() == '"' || line.front() == '@') {
      if (current == nullptr) throw HiveDamage(lines.number(), "a value before the first key");
      readValue(*current, line, lines);
    } else {
      throw HiveDamage(lines.number(), "a line that is neither a key, a value nor a comment");
    }
  }
  return hive;
}

bool storableName(std::string_view name) noexcept {
  return name.find('\n') == std::string_view::npos;
}

}  // namespace tessel::host::registry
