// Command-line dispatch of the servers.
#include "server/command_line.h"

#include <string_view>

namespace tessel::server {

namespace {

// Whole-text comparison ignoring the letter case of A-Z only (the C locale's
// rule, whatever locale the process runs in).
bool sameIgnoringCase(std::string_view text, std::string_view word) noexcept {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

ServerCommand parseCommandLine(const char* commandLine) noexcept {
  if (commandLine == nullptr || commandLine[0] == '\0') return ServerCommand::Serve;
  const std::string_view rest = std::string_view(commandLine).substr(1);
  if (sameIgnoringCase(rest, "regserver")) return ServerCommand::Register;
  if (sameIgnoringCase(rest, "unregserver")) return ServerCommand::Unregister;
  if (sameIgnoringCase(rest, "embedding")) return ServerCommand::Serve;
  return ServerCommand::Nothing;
}

std::string commandLineFromArguments(int argc, const char* const* argv) {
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
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace tessel::server
