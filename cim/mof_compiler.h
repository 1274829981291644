// The MOF compiler: parses a file, checks every class and instance against
// the repository and what the file defined before, and only then loads them
// all.  A file with an error loads nothing; the error names the file, the
// line and column, and what was expected or what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cim/repository.h"

namespace tessel::cim {

struct MofError {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;

  // "file:line:column: error: message".
  std::string text() const;
};

struct MofOptions {
  // Class names beginning with "__" are accepted (the built-in system MOF).
  bool systemClasses = false;
  // The instances loaded belong in the repository file, and
  // "#pragma deleteinstance" leaves a tombstone there (the repository file
  // itself).
  bool repositoryFile = false;
  // Everything is checked and nothing is loaded.
  bool checkOnly = false;
};

// Compiles `source` (UTF-8, or UTF-16 with its byte-order mark) named
// `fileName` into `repository`: nothing on success, else the first error.
// Instances go to the namespace of the last "#pragma namespace" before them,
// root\cimv2 at first.
std::optional<MofError> compileMof(Repository& repository, std::string_view source,
                                   std::string_view fileName, const MofOptions& options = {});

}  // namespace tessel::cim
