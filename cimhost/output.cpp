// Tables and JSON.
#include "cimhost/output.h"

#include <algorithm>
#include <cstdio>

namespace tessel::cimhost {

namespace {

// Characters in the UTF-8 `text`: every byte that does not continue a
// sequence.
std::size_t displayWidth(std::string_view text) {
  // Counts code points rather than bytes: "é" is the two bytes 0xC3 0xA9, and 0xA9 matches
  // 10xxxxxx and is skipped, so "héllo" is six bytes but five characters wide.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A linear search in which the first field with the name wins; nullptr when the record lacks it,
// which tableText turns into an empty cell.
const Datum* findField(const Record& record, const std::string& name) {
  for (const Field& field : record) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

}  // namespace

Datum Datum::flag(bool value) {
  Datum datum;
  datum.kind = Kind::Boolean;
  datum.boolean = value;
  return datum;
}

// The digits are not checked here; jsonText checks them with isJsonNumber and writes anything else
// as a JSON string.
Datum Datum::number(std::string digits) {
  Datum datum;
  datum.kind = Kind::Number;
  datum.text = std::move(digits);
  return datum;
}

Datum Datum::string(std::string utf8) {
  Datum datum;
  datum.kind = Kind::Text;
  datum.text = std::move(utf8);
  return datum;
}

Datum Datum::list(std::vector<Datum> items) {
  Datum datum;
  datum.kind = Kind::List;
  datum.items = std::move(items);
  return datum;
}

namespace {

// Whether `text` is a number as JSON writes one.
bool isJsonNumber(std::string_view text) {
  // Trace of "-1.5e+20": the sign, the digits "1", the dot, "5", the 'e', the '+' and "20" are
  // consumed, and i reaches the end, so the result is true. "inf", "" and "1." fail because a
  // digit run is required at each of those points.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

std::string cellText(const Datum& value) {
  switch (value.kind) {
    case Datum::Kind::Null:
      return {};
    case Datum::Kind::Boolean:
      return value.boolean ? "TRUE" : "FALSE";
    case Datum::Kind::Number:
      return value.text;
    case Datum::Kind::Text: {
      // Line breaks and tabs become spaces; every other control character
      // (C0, DEL, and C1 as UTF-8) is written as an escape, so that text
      // from the state cannot drive the terminal.
      std::string text;
      for (std::size_t i = 0; i < value.text.size(); ++i) {
        const char c = value.text[i];
        const auto byte = static_cast<unsigned char>(c);
        // The CR of a CRLF pair is dropped so the pair becomes one space, not two.
        if (c == '\r' && i + 1 < value.text.size() && value.text[i + 1] == '\n') continue;
        char escape[8];
        if (c == '\r' || c == '\n' || c == '\t') {
          text += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
          // Example: ESC (0x1B) becomes the four characters "\x1b"; the 8-byte buffer holds that
          // and its terminator.
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
          text += escape;
        } else if (byte == 0xC2 && i + 1 < value.text.size() &&
                   static_cast<unsigned char>(value.text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(value.text[i + 1]) <= 0x9F) {
          std::snprintf(escape, sizeof escape, "\\u%04x",
                        static_cast<unsigned>(static_cast<unsigned char>(value.text[++i])));
          text += escape;
        } else {
          // Other bytes, including every byte of multi-byte UTF-8 characters outside the C1 range,
          // are copied unchanged.
          text += c;
        }
      }
      return text;
    }
    case Datum::Kind::List: {
      // Items are rendered recursively with the same rules, so a list of 1, 2 and "a b" shows as
      // {1, 2, a b}, and a nested list shows as {{...}}.
      std::string text = "{";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) text += ", ";
        text += cellText(value.items[i]);
      }
      return text + "}";
    }
  }
  return {};
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonText(const Datum& value) {
  switch (value.kind) {
    case Datum::Kind::Null:
      return "null";
    case Datum::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case Datum::Kind::Number:
      // JSON has no infinities and no NaN: those numbers go as strings.
      return isJsonNumber(value.text) ? value.text : jsonString(value.text);
    case Datum::Kind::Text:
      return jsonString(value.text);
    case Datum::Kind::List: {
      std::string text = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) text += ", ";
        text += jsonText(value.items[i]);
      }
      return text + "]";
    }
  }
  return "null";
}

std::string jsonText(const Record& record) {
  std::string text = "{";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) text += ", ";
    // Field names are escaped like any string and are written in record order, duplicates
    // included.
    text += jsonString(record[i].name) + ": " + jsonText(record[i].value);
  }
  return text + "}";
}

std::string jsonText(const std::vector<Record>& rows) {
  // Each record goes on its own line, indented two spaces, with a comma after every record but the
  // last.
  if (rows.empty()) return "[]";
  std::string text = "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += "  " + jsonText(rows[i]) + (i + 1 < rows.size() ? ",\n" : "\n");
  }
  return text + "]";
}

std::string tableText(const Listing& listing) {
  // Only the empty text is written, with no header or rule.
  if (listing.rows.empty()) return listing.emptyText + "\n";
  const std::size_t count = listing.columns.size();
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> widths(count);
  // Widths start at the heading's width, so a column is never narrower than its name.
  for (std::size_t c = 0; c < count; ++c) widths[c] = displayWidth(listing.columns[c]);
  for (const Record& row : listing.rows) {
    std::vector<std::string>& line = cells.emplace_back();
    for (std::size_t c = 0; c < count; ++c) {
      const Datum* value = findField(row, listing.columns[c]);
      // Fields whose names are not among the columns are never looked up, so they do not appear in
      // the table.
      line.push_back(value != nullptr ? cellText(*value) : std::string());
      widths[c] = std::max(widths[c], displayWidth(line.back()));
    }
  }
  const auto lineOf = [&](const std::vector<std::string>& texts) {
    std::string text;
    for (std::size_t c = 0; c < count; ++c) {
      text += texts[c];
      // The padding is the column width minus this cell's width plus a two-space gap: with a width
      // of 5, the cell "ab" gets 5 - 2 + 2 = 5 spaces.
      if (c + 1 < count) text.append(widths[c] - displayWidth(texts[c]) + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + "\n";
  };
  std::string text = lineOf(listing.columns);
  std::vector<std::string> rule;
  for (std::size_t c = 0; c < count; ++c) rule.emplace_back(widths[c], '-');
  text += lineOf(rule);
  for (const auto& line : cells) text += lineOf(line);
  return text;
}

}  // namespace tessel::cimhost
