// The MOF compiler: parses a file, checks every class and instance against
// the repository and what the file defined before, and only then loads them
// all.  A file with an error loads nothing; the error names the file, the
// line and column, and what was expected or what is wrong.  With a store
// attached to the repository, what a file loads is written to the store as
// one unit, as mofcomp applies a file to WMI's repository: classes (a class
// with instances or subclasses is redefined only under
// `#pragma classflags("forceupdate")`), instances (over an existing one,
// an update) and deletions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cim/internal/repository.h"
#include "cim/mof_error.h"

namespace tessel::cim {

struct MofOptions {
  // Class names beginning with "__" are accepted (the built-in system MOF).
  bool systemClasses = false;
  // The text is a repository store's contents: a stored class replaces
  // the schema's class of its name even where that has instances.
  bool storedContents = false;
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
