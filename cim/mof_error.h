// Why a MOF file did not compile: the file, the line and column, and what
// was expected or what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::cim {

struct MofError {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;

  // "file:line:column: error: message".
  std::string text() const;
};

// Nothing when `source` (named `fileName`) is well-formed MOF, the first
// syntax error otherwise.  Checks the text alone, against no repository.
std::optional<MofError> mofSyntaxError(std::string_view source, std::string_view fileName);

}  // namespace tessel::cim
