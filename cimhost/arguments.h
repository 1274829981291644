// The command line of the command-line host:
//
//   cimhost [--prefix DIR] [--json] COMMAND [WORDS...] [--OPTION VALUE...]
//
// Options may stand anywhere after the program's name, as "--name value" or
// "--name=value"; "--" ends them.  Which options a command accepts is the
// command's matter (cimhost/commands.cpp); this file only takes the line
// apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cimhost {

struct Invocation {
  // The command's words and operands in order ("consumer", "create", "log").
  std::vector<std::string> words;
  // Options with a value, by name without the dashes.
  std::map<std::string, std::string> options;
  // The state directory chosen with --prefix.
  std::optional<std::string> prefix;
  // --json: output for programs instead of a table.
  bool json = false;
  // --help.
  bool help = false;
};

// The invocation of `argv[1]` to `argv[argc - 1]`.  An option that is not
// one of the host's, a valued option without its value, or the same option
// twice raises UsageError.
Invocation parseArguments(int argc, const char* const* argv);

// The value of option `name`, if given.
std::optional<std::string> option(const Invocation& invocation, const std::string& name);

}  // namespace tessel::cimhost
