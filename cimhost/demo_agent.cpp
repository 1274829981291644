// The demo's agent steps, each done by the command a person would type.
#include "cimhost/demo_agent.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cimhost/agent_commands.h"
#include "cimhost/arguments.h"
#include "cimhost/command_error.h"
#include "platform/host/machine_state.h"

namespace tessel::cimhost {

namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void demoInstallAgent(std::string& lines) {
  Invocation install;
  install.words = {"agent", "install"};
  std::string ignored;
  agentInstallCommand(install, ignored);
  lines += "Installed the Alert on LAN agent stand-in.\n";
}

void demoTether(std::string& lines) {
  // A new process: it makes the provider, which links to the agent, and
  // reads the bindings just committed.
  const std::vector<std::string> words = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                          "--prefix",
                                          host::machineStateDirectory().string(),
                                          "agent",
                                          "tether",
                                          "broken"};
  std::string command;
  for (const std::string& word : words) command += (command.empty() ? "" : " ") + quoted(word);
  command += " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    throw CommandError("the agent's tether report in a new process failed");
  }
  lines += "The agent reported its network tether broken: aolprov raised VELSYS_LANTetherEvent.\n";
}

}  // namespace tessel::cimhost
