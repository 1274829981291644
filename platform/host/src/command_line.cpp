/*
 * Turns the arguments after the program name into the one command-line string that WinMain
 * receives on the platform.
 */
#include "platform/host/src/command_line.h"

#include <string_view>

namespace tessel::host {

std::string commandLineOf(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    const std::string_view argument = argv[i];
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
      line += argument;
      continue;
    }
    // Quoted: backslashes before a quote are doubled and the quote escaped.
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // For example, `a\"b` becomes `"a\\\"b"`: the one backslash is doubled and a third escapes
      // the quote.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    // Trailing backslashes are doubled so the closing quote stays a quote: `my dir\` becomes `"my
    // dir\\"`.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace tessel::host
