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

// The hive written in the .reg format.
std::string writeHive(const Hive& hive);

// The hive that `text` describes.  Lines that cannot be read are skipped, as
// an import skips them; `text` is never trusted to be well formed.
Hive readHive(std::string_view text);

}  // namespace tessel::host::registry
