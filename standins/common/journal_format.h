// The text form of the stand-ins' journals: one line per call, fields
// separated by tabs, each "name=value".  Values are escaped so that a line
// stays one line whatever it records: "\\" for a backslash, "\t", "\n" and
// "\r" for those characters, "\xNN" for any other control byte.  Header
// only and free of the platform, so the stand-ins, the host layer's
// desktop, the command-line host and the tests share it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::journal {

using Field = std::pair<std::string, std::string>;
using Record = std::vector<Field>;

inline std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x':
        if (i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
          out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
          i += 2;
        } else {
          out += next;
        }
        break;
      default:
        out += next;
    }
  }
  return out;
}

// The bytes of `text` as upper-case hexadecimal pairs, without separators.
inline std::string hexBytes(std::string_view text) {
  std::string out;
  char pair[3];
  for (const char c : text) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    out += pair;
  }
  return out;
}

// One journal line, without its line feed.
inline std::string line(const Record& record) {
  std::string out;
  for (const Field& field : record) {
    if (!out.empty()) out += '\t';
    out += field.first + '=' + escaped(field.second);
  }
  return out;
}

// The record of one journal line (a field without "=" has an empty value).
inline Record parse(std::string_view text) {
  Record record;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    std::size_t end = text.find('\t', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(at, end - at);
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) {
      record.emplace_back(std::string(field), std::string());
    } else {
      record.emplace_back(std::string(field.substr(0, equals)),
                          unescaped(field.substr(equals + 1)));
    }
    at = end + 1;
  }
  return record;
}

// The value of field `name` of `record`, or `fallback` when it has none.
inline std::string value(const Record& record, std::string_view name,
                         std::string fallback = std::string()) {
  for (const Field& field : record) {
    if (field.first == name) return field.second;
  }
  return fallback;
}

}  // namespace tessel::journal
