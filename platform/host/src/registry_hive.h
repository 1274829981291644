// The registry's tree in memory, and its text form: the .reg export format
// ("REGEDIT4", ANSI text), one section per key and one line per value.
// Private to the layer.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{...}]
//   @="Description"
//   "AppID"="{...}"
//   "TypesSupported"=dword:00000007
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):25,53,59,00
//
// Strings that the quoted form cannot carry exactly (control characters,
// embedded NULs, no terminating NUL) are written in the hex(1) form.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/win_types.h"

namespace tessel::host::registry {

// Key and value names compare without regard to letter case: A-Z and the
// letters of the ANSI code page (Windows-1252) fold to lower case.
std::string foldName(std::string_view name);

struct Value {
  std::string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::string name;
  std::vector<Value> values;                             // in the order they were first set
  std::map<std::string, std::unique_ptr<Key>> children;  // by folded name

  // The child `name`, or null.
  Key* child(std::string_view name) const;
  // The child `name`, created when missing; `created` tells which.
  Key& childOrNew(std::string_view name, bool& created);
  // The value `name`, or null.
  Value* value(std::string_view name);
  const Value* value(std::string_view name) const;
};

// The root of the hive: its children are the root keys (HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER).
using Hive = Key;

// The hive written in the .reg format: the header, then each key (parents
// before their children) with its values, every line ended by a line
// feed.  Names must be storable (see below).
std::string writeHive(const Hive& hive);

// Why a hive's text cannot be read: the line (counted from 1) and what is
// wrong there.
class HiveDamage : public std::runtime_error {
 public:
  HiveDamage(std::size_t line, const std::string& cause) : std::runtime_error(cause), line_(line) {}
  std::size_t line() const noexcept { return line_; }

 private:
  std::size_t line_;
};

// The hive that `text` describes.  Only a whole hive is accepted: the
// REGEDIT4 header first (or the header of the later export format, whose
// lines are the same), then key lines, value lines of the forms that
// writeHive writes (a dword of one to eight digits besides), blank lines
// and comments, each line ended by a line feed.  Anything else (a line cut
// short, an unknown form, a value outside a key, a key or value given
// twice) raises HiveDamage, so that a damaged hive is never taken for a
// smaller one.  What it accepts, written with writeHive, reads back as the
// same keys and values.
Hive readHive(std::string_view text);

// Whether `name` can name a key or a value in the text form: it holds no
// line feed (and a key name no backslash, which separates keys).
bool storableName(std::string_view name) noexcept;

}  // namespace tessel::host::registry
