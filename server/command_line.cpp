// Command-line dispatch of the servers.
#include "server/command_line.h"

#include <string_view>

#include "common/ascii.h"

namespace tessel::server {

ServerCommand parseCommandLine(const char* commandLine) noexcept {
  if (commandLine == nullptr || commandLine[0] == '\0') return ServerCommand::Serve;
  // Drops the first character whatever it is, so "/RegServer", "-regserver" and "xregserver" all
  // give Register.
  const std::string_view rest = std::string_view(commandLine).substr(1);
  if (equalsIgnoreCase(rest, "regserver")) return ServerCommand::Register;
  if (equalsIgnoreCase(rest, "unregserver")) return ServerCommand::Unregister;
  if (equalsIgnoreCase(rest, "embedding")) return ServerCommand::Serve;
  // The comparison is whole, so "/regserver x" or " /regserver" ends here.
  return ServerCommand::Nothing;
}

}  // namespace tessel::server
