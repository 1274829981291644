// The Alert on LAN agent's stand-in on this machine, as its installer and
// its operator handle it, and the tether events it reports through the
// hosted aolprov provider:
//
//   agent install              the module to C:\Program Files\Intel\Alert on
//                              LAN, registered through its DllRegisterServer
//                              (class and presence key); the suite's message
//                              modules too when TESSELPATH names none
//   agent uninstall            DllUnregisterServer and the module removed;
//                              the state and the journal stay
//   agent show                 installation and state, one setting a row
//   agent set NAME=VALUE...    settings in the state file's form
//                              ("watchdog=0 600 30 600 0"); an event= or
//                              control= line replaces the entry with its
//                              identifier, or adds one
//   agent fail OPERATION [status=N] [hr=HEX] | agent fail OPERATION off
//   agent tether broken|restored
//                              waits for the provider's registration,
//                              has the agent report the code (3 or 18) and
//                              waits until the event reached its consumers
//   agent notify CODE [DETAIL] any code, to every callback the agent holds
//   agent journal [--count N]  the agent's journal, oldest first
//
// Every check runs before the first change.
#pragma once

#include <string>

#include "cimhost/arguments.h"
#include "cimhost/commands.h"

namespace tessel::cimhost {

void agentInstallCommand(const Invocation& invocation, std::string& output);
void agentUninstallCommand(const Invocation& invocation, std::string& output);
void agentShowCommand(const Invocation& invocation, std::string& output);
void agentSetCommand(const Invocation& invocation, std::string& output);
void agentFailCommand(const Invocation& invocation, std::string& output);
void agentJournalCommand(const Invocation& invocation, std::string& output);
void agentTetherCommand(const CommandContext& context);
void agentNotifyCommand(const CommandContext& context);

// Releases every callback object the agent holds in this process and
// refuses new ones, so that the provider the agent keeps lets go of the
// server; nothing when the agent's module is not loaded here.
void stopAgentCallbacks() noexcept;

// Where "agent install" puts the module.
inline constexpr char kAgentInstallFolder[] = "C:\\Program Files\\Intel\\Alert on LAN";

}  // namespace tessel::cimhost
