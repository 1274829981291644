// MOF text of instances, as the object manager writes them into its
// repository file and answers GetObjectText: "instance of" blocks whose
// values the MOF compiler reads back unchanged, and the pragmas around them.
#pragma once

#include <string>

#include "cim/internal/class_object.h"

namespace tessel::cim {

// The MOF text (UTF-8) of the instance `state`: "instance of Class", then
// each property that has a value, or that is null where the class gives a
// default; embedded objects nested as "instance of" values.  `indent` is the
// nesting depth.
std::string writeInstanceMof(const ObjectState& state, int indent);

// `#pragma namespace("\\\\.\\<namespacePath>")`.
std::string writeNamespacePragma(WideView namespacePath);

// `#pragma deleteinstance("<path>", NOFAIL)`.
std::string writeDeleteInstancePragma(WideView path);

// `text` as a MOF string literal, quotes included: backslash escapes for the
// quote, the backslash and control characters.
std::string mofStringLiteral(WideView text);

}  // namespace tessel::cim
