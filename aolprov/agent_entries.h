// The agent's list entries as the provider holds them: event configurations
// and control functions, in the order the agent enumerates them, and the
// key map by which a WMI path names one of them.
#pragma once

#include <vector>

#include "common/key_map.h"
#include "platform/platform.h"

namespace tessel::aolprov {

struct EventConfigEntry {
  WideString name;
  LONG identifier = 0;
  bool enabled = false;
  bool activated = false;
};

struct ControlFunctionEntry {
  WideString name;
  LONG identifier = 0;
  bool enabled = false;
};

using EventConfigList = std::vector<EventConfigEntry>;
using ControlFunctionList = std::vector<ControlFunctionEntry>;

// `name` without its leading and trailing spaces (U+0020 only); a null
// name is empty.
WideString trimSpaces(BSTR name);

// The keys of an entry: Name = `name` as UTF-8, Identifier = `identifier`
// in signed decimal.
KeyMap entryKeys(const WideString& name, LONG identifier);

// True when a request's keys select the entry: no keys at all, or keys
// equal to the entry's without regard to letter case.
bool keysSelect(const KeyMap& requested, const WideString& name, LONG identifier);

}  // namespace tessel::aolprov
