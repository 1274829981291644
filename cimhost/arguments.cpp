// Taking the command line apart.
#include "cimhost/arguments.h"

#include <string_view>

#include "cimhost/command_error.h"

namespace tessel::cimhost {

namespace {

// The options that take a value.  --prefix is the host's own; the others
// belong to commands, which check that they were offered one they accept.
constexpr std::string_view kValuedOptions[] = {"prefix",  "event",           "query",   "class",
                                               "source",  "count",           "listen",  "tls-cert",
                                               "tls-key", "max-connections", "timeout", "add-user"};

// A linear search over the fixed list. Names are compared without their dashes.
bool isValuedOption(std::string_view name) {
  for (const std::string_view known : kValuedOptions) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace

Invocation parseArguments(int argc, const char* const* argv) {
  Invocation invocation;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // An argument shorter than three characters, or one not starting with "--", is a word. Once
    // optionsEnded is set, arguments that look like options are words too.
    if (optionsEnded || argument.size() < 3 || argument.substr(0, 2) != "--") {
      if (argument == "--") {
        optionsEnded = true;
        continue;
      }
      invocation.words.emplace_back(argument);
      continue;
    }
    std::string name(argument.substr(2));
    std::optional<std::string> value;
    // Splits at the first '=', so a value given as "--name=value" may itself contain '='.
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "json" || name == "help") {
      if (value) throw UsageError("option --" + name + " takes no value");
      (name == "json" ? invocation.json : invocation.help) = true;
      continue;
    }
    if (!isValuedOption(name)) throw UsageError("unknown option --" + name);
    if (!value) {
      if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
      // Takes the next argument as it is, even if it starts with "--". For example, "--count
      // --json" gives count the value "--json".
      value = argv[++i];
    }
    if (name == "prefix") {
      if (invocation.prefix) throw UsageError("option --prefix given twice");
      if (value->empty()) throw UsageError("option --prefix needs a directory");
      invocation.prefix = *value;
      continue;
    }
    // emplace leaves the map unchanged when the name is already present, so a repeated option is
    // reported.
    if (!invocation.options.emplace(name, *value).second) {
      throw UsageError("option --" + name + " given twice");
    }
  }
  return invocation;
}

std::optional<std::string> option(const Invocation& invocation, const std::string& name) {
  const auto found = invocation.options.find(name);
  if (found == invocation.options.end()) return std::nullopt;
  return found->second;
}

}  // namespace tessel::cimhost
