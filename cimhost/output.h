// Command output: a readable table for people by default, JSON for
// programs on request.  Commands describe what they show as records of named
// values; this file lays them out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel::cimhost {

// One value shown: nothing, a boolean, a number, text (UTF-8) or a list.
struct Datum {
  enum class Kind { Null, Boolean, Number, Text, List };
  Kind kind = Kind::Null;
  std::string text;  // Number: its decimal text; Text: the text
  bool boolean = false;
  std::vector<Datum> items;  // List

  static Datum null() { return {}; }
  static Datum flag(bool value);
  // `digits` must be a JSON number ("-12", "1.5e+20").
  static Datum number(std::string digits);
  static Datum string(std::string utf8);
  static Datum list(std::vector<Datum> items);
};

struct Field {
  std::string name;
  Datum value;
};

// One object, one log entry, one class: named values in display order.
using Record = std::vector<Field>;

// Rows under fixed columns; a row lacking a column shows an empty cell.
struct Listing {
  std::vector<std::string> columns;
  std::vector<Record> rows;
  // What the table says when there are no rows.
  std::string emptyText = "No entries.";
};

// A table cell's text: empty for null, TRUE or FALSE, the number, the text
// with each line break shown as a blank, a list as {a, b}.
std::string cellText(const Datum& value);

// `value` as JSON.
std::string jsonText(const Datum& value);

// The JSON string literal of the UTF-8 `text`: quotes, backslashes and
// control characters escaped.
std::string jsonString(std::string_view text);

// The columns, a rule, one line per row, every column but the last padded
// to its widest cell (counted in characters, not bytes); the listing's
// empty text alone when it has no rows.
std::string tableText(const Listing& listing);

// The rows as a JSON array of objects, one member per field, in order.
std::string jsonText(const std::vector<Record>& rows);

// One record as a JSON object.
std::string jsonText(const Record& record);

}  // namespace tessel::cimhost
