// Property values between the text a person types and the automation value
// WMI carries for a property's CIM type, and from there to what the host
// shows.
//
//   sint8 ... uint64   decimal, optionally signed, or 0x-hexadecimal, in range
//   real32, real64     a decimal number (finite)
//   boolean            TRUE or FALSE (any letter case), 1 or 0
//   char16             exactly one character
//   string             the text as it is
//   datetime           the 25-character CIM date-time (digits or "*", "." at
//                      15, then "+", "-" or ":" for an interval)
//   ref                a well-formed object path
//   arrays             {item,item,...}: the items split at each comma
//
// Embedded objects cannot be typed.
#pragma once

#include <string>
#include <vector>

#include "cim/value.h"
#include "cimhost/output.h"
#include "platform/platform.h"

namespace tessel::cimhost {

// The value of `text` for a property of CIM type `type`.  Raises
// CommandError with the reason ("not a sint16: 70000 is out of range")
// when it does not convert.
cim::Value valueFromText(CIMTYPE type, const std::string& text);

// The array of CIM array type `type` whose elements are the texts `items`,
// each read as valueFromText reads a scalar; raises CommandError likewise.
cim::Value valueFromItems(CIMTYPE type, const std::vector<std::string>& items);

// What the host shows of `value`, a value of CIM type `type` as Get returns
// it: numbers as numbers (uint32 and uint64 unsigned), char16 as its
// character, embedded objects as their MOF text, arrays as lists.
Datum datumOf(const VARIANT& value, CIMTYPE type);

// The MOF keyword of `type` ("sint16", "string[]", "VELSYS_Lease ref" is
// shown as "ref").
std::string typeName(CIMTYPE type);

}  // namespace tessel::cimhost
