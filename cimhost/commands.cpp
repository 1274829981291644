// The command table and the run of one command line.
#include "cimhost/commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "cimhost/agent_commands.h"
#include "cimhost/command_error.h"
#include "cimhost/consumer_commands.h"
#include "cimhost/demo.h"
#include "cimhost/event_log_view.h"
#include "cimhost/method_command.h"
#include "cimhost/repository_commands.h"
#include "cimhost/serve/serve_command.h"
#include "cimhost/server_hosting.h"
#include "cimhost/settling.h"
#include "cimhost/standin_commands.h"
#include "common/com_apartment.h"
#include "platform/host/machine_state.h"

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {

// Printed whole by help or --help, and in no other case.
constexpr char kUsage[] = R"(Usage: cimhost [--prefix DIR] [--json] COMMAND ...

Runs Tessel Services on the embedded CIM object manager, with the machine
state (registry hive, event log, repository) in DIR, $TESSEL_PREFIX, or
$XDG_DATA_HOME/tessel.

Repository (root\cimv2):
  compile FILE                    compile a MOF file into the repository
  classes [CLASS]                 list the classes (or CLASS and its subclasses)
  instances CLASS                 enumerate the instances of CLASS
  query "SELECT ... FROM CLASS [WHERE ...]"
                                  the instances a WQL data query selects
  get PATH                        show the class or instance at PATH
  create CLASS Name=Value...      create an instance
  set PATH Name=Value...          change properties of the instance at PATH
  delete PATH                     delete the instance at PATH
  call PATH METHOD [Name=Value...]
                                  run a method and show its output parameters

Events:
  consumer create NAME --event CLASS [--class CONSUMERCLASS]
  consumer create NAME --query WQL [--class CONSUMERCLASS]
                                  bind a logical consumer to events
  consumer list                   list logical consumers and their filters
  consumer remove NAME [--class CONSUMERCLASS]
                                  remove a consumer with its bindings
  raise CLASS Name=Value...       raise an extrinsic event
  log [--source NAME] [--count N] show the Application event log, newest first

Servers:
  register, unregister            write or remove the hosted servers' registration
  demo                            run the system end to end on an empty DIR
  check                           verify the machine state (see README: backups)
  serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]
        [--max-connections N] [--timeout SECONDS]
                                  answer CIM-XML (WBEM) clients until SIGINT or
                                  SIGTERM; http://127.0.0.1:5988/cimom by default
  serve --add-user NAME           set a user's password (from the terminal or stdin)

Outside components (stand-ins):
  standins install                install the console adapter, SMS client and
                                  Overseer library and their registry values
  standins remove                 remove them again
  journal lumen|sms|ovr|desktop [--count N]
                                  what the stand-ins (or the desktop) received

Alert on LAN agent (stand-in):
  agent install, agent uninstall  install or remove the agent (class, presence key)
  agent show                      its installation, readiness and settings
  agent set NAME=VALUE...         change settings, in the form agent show prints
  agent fail OPERATION [status=N] [hr=HEX] | agent fail OPERATION off
                                  make one agent operation fail, or stop that
  agent tether broken|restored    the agent reports its network tether, raising
                                  VELSYS_LANTetherEvent to the bound consumers
  agent notify CODE [DETAIL]      the agent reports any code to its callbacks
  agent journal [--count N]       what the agent was asked
)";

using Hosted = void (*)(const CommandContext&);
using Plain = void (*)(const Invocation&, std::string&);

// Each table row sets exactly one of hosted and plain. Hosted commands run inside a HostSession;
// plain ones get only the invocation and the output.
struct CommandEntry {
  std::vector<std::string> words;  // the command's own words
  std::size_t minOperands;
  std::size_t maxOperands;  // SIZE_MAX: any number
  std::set<std::string> options;
  Hosted hosted;
  Plain plain;
};

constexpr std::size_t kAny = SIZE_MAX;

void logCommand(const Invocation& invocation, std::string& output) {
  std::size_t count = 0;
  // Checks --count the same way as the agent journal. Without it, 0 is passed, and an absent
  // --source is passed as an empty string.
  if (const auto text = option(invocation, "count")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || (*text)[0] == '-' || value == 0) {
      throw UsageError("--count needs a positive number, not \"" + *text + "\"");
    }
    count = static_cast<std::size_t>(value);
  }
  appendListing(output, invocation.json,
                logListing(readApplicationLog(option(invocation, "source").value_or(""), count)));
}

// The registration's entries, as a report.
void reportRegistration(const Invocation& invocation, std::string& output, const char* verb) {
  // One report line per hosted server, in hostedServers' order.
  for (const server::ServerDefinition* server : hostedServers()) {
    std::string line = std::string(verb) + " " + server->description + " " + server->clsid;
    if (server->eventLogSource != nullptr) {
      line += std::string(" and the event-log source \"") + server->eventLogSource + "\"";
    }
    appendReport(output, invocation.json, line + ".",
                 {{"server", Datum::string(server->description)},
                  {"clsid", Datum::string(server->clsid)},
                  {"module", Datum::string(server::modulePath())}});
  }
}

void registerCommand(const Invocation& invocation, std::string& output) {
  registerHostedServers();
  reportRegistration(invocation, output, "Registered");
}

void unregisterCommand(const Invocation& invocation, std::string& output) {
  unregisterHostedServers();
  reportRegistration(invocation, output, "Unregistered");
}

const std::vector<CommandEntry>& commandTable() {
  // Built once on first use. commandOf takes the first row whose words begin the invocation.
  static const std::vector<CommandEntry> table = {
      {{"compile"}, 1, 1, {}, compileCommand, nullptr},
      {{"classes"}, 0, 1, {}, classesCommand, nullptr},
      {{"instances"}, 1, 1, {}, instancesCommand, nullptr},
      {{"query"}, 1, 1, {}, queryCommand, nullptr},
      {{"get"}, 1, 1, {}, getCommand, nullptr},
      {{"create"}, 1, kAny, {}, createCommand, nullptr},
      {{"set"}, 2, kAny, {}, setCommand, nullptr},
      {{"delete"}, 1, 1, {}, deleteCommand, nullptr},
      {{"call"}, 2, kAny, {}, callCommand, nullptr},
      {{"consumer", "create"}, 1, 1, {"event", "query", "class"}, consumerCreateCommand, nullptr},
      {{"consumer", "list"}, 0, 0, {}, consumerListCommand, nullptr},
      {{"consumer", "remove"}, 1, 1, {"class"}, consumerRemoveCommand, nullptr},
      {{"raise"}, 1, kAny, {}, raiseCommand, nullptr},
      {{"demo"}, 0, 0, {}, demoCommand, nullptr},
      {{"check"}, 0, 0, {}, checkCommand, nullptr},
      {{"log"}, 0, 0, {"source", "count"}, nullptr, logCommand},
      {{"register"}, 0, 0, {}, nullptr, registerCommand},
      {{"unregister"}, 0, 0, {}, nullptr, unregisterCommand},
      {{"standins", "install"}, 0, 0, {}, nullptr, standinsInstallCommand},
      {{"standins", "remove"}, 0, 0, {}, nullptr, standinsRemoveCommand},
      {{"journal"}, 1, 1, {"count"}, nullptr, journalCommand},
      {{"agent", "install"}, 0, 0, {}, nullptr, agentInstallCommand},
      {{"agent", "uninstall"}, 0, 0, {}, nullptr, agentUninstallCommand},
      {{"agent", "show"}, 0, 0, {}, nullptr, agentShowCommand},
      {{"agent", "set"}, 1, kAny, {}, nullptr, agentSetCommand},
      {{"agent", "fail"}, 1, kAny, {}, nullptr, agentFailCommand},
      {{"agent", "journal"}, 0, 0, {"count"}, nullptr, agentJournalCommand},
      {{"agent", "tether"}, 1, 1, {}, agentTetherCommand, nullptr},
      {{"agent", "notify"}, 1, 2, {}, agentNotifyCommand, nullptr},
      {{"serve"},
       0,
       0,
       {"listen", "tls-cert", "tls-key", "max-connections", "timeout", "add-user"},
       nullptr,
       serveCommand},
  };
  return table;
}

// The entry of the command that `invocation` names, its words and
// operands and options checked.
const CommandEntry& commandOf(const Invocation& invocation) {
  const auto& words = invocation.words;
  for (const CommandEntry& entry : commandTable()) {
    // A row matches when its words are a prefix of the invocation, and the remaining words are
    // operands. For example, "agent notify 5 hello" matches agent notify with 2 operands, within 1
    // to 2.
    if (words.size() < entry.words.size() ||
        !std::equal(entry.words.begin(), entry.words.end(), words.begin())) {
      continue;
    }
    const std::size_t operands = words.size() - entry.words.size();
    std::string name;
    for (const std::string& word : entry.words) name += (name.empty() ? "" : " ") + word;
    if (operands < entry.minOperands || operands > entry.maxOperands) {
      throw UsageError("wrong number of arguments for " + name + " (see cimhost help)");
    }
    // Options are checked only after the operand count, against the matched row's own set.
    for (const auto& [option, value] : invocation.options) {
      if (entry.options.count(option) == 0) {
        throw UsageError(name + " takes no option --" + option);
      }
    }
    return entry;
  }
  // words[0] exists because runCommandLine rejects an empty command before run is called.
  if (words[0] == "consumer") throw UsageError("consumer needs create, list or remove");
  if (words[0] == "standins") throw UsageError("standins needs install or remove");
  if (words[0] == "agent") {
    throw UsageError("agent needs install, uninstall, show, set, fail, tether, notify or journal");
  }
  throw UsageError("unknown command " + words[0] + " (see cimhost help)");
}

// Whether the command changes the repository (and so holds its write lock
// from start to end) or only reads it.  `raise` only reads: its events are
// handed to consumers that may take long, and no other command should wait
// for them.  Methods and the agent's callbacks reach providers, which keep
// nothing in the repository.
HostSession::Access accessOf(const CommandEntry& entry) {
  // Matches by function pointer. Any hosted command not listed here, and every plain row, gets
  // write access.
  for (const Hosted reader :
       {classesCommand, instancesCommand, queryCommand, getCommand, consumerListCommand,
        checkCommand, raiseCommand, callCommand, agentTetherCommand, agentNotifyCommand}) {
    if (entry.hosted == reader) return HostSession::Access::kRead;
  }
  return HostSession::Access::kWrite;
}

// Whether the command writes the registry (and so makes its changes as
// one update of the hive).
bool changesRegistry(const CommandEntry& entry) {
  // Only these plain commands run inside a RegistryUpdate in run.
  for (const Plain writer :
       {registerCommand, unregisterCommand, standinsInstallCommand, standinsRemoveCommand}) {
    if (entry.plain == writer) return true;
  }
  return false;
}

void run(const Invocation& invocation, std::string& out, std::string& warnings) {
  if (invocation.prefix) {
    host::setMachineStateDirectory(*invocation.prefix);
    // Modules that carry their own copy of the platform layer (the agent's
    // stand-in) read the machine from the environment, as the processes
    // this one starts do.
    setenv("TESSEL_PREFIX", host::machineStateDirectory().c_str(), 1);
  }
  const CommandEntry& entry = commandOf(invocation);
  const fs::path state = host::machineStateDirectory();
  const bool demo = entry.hosted == demoCommand;
  if (demo) {
    std::error_code error;
    // A missing or unreadable directory sets `error`, and it is refused like a non-empty one.
    if (!fs::is_empty(state, error) || error) {
      throw CommandError("demo starts from an empty state directory, and " + state.string() +
                         " is not empty (choose another with --prefix DIR)");
    }
    if (!invocation.json) out += "Machine state in " + state.string() + "\n";
  }
  // A damaged hive stops every command: nothing reads it as a smaller one,
  // and nothing writes over it.
  if (const std::string problem = host::registryHiveProblem(); !problem.empty()) {
    const std::string file = host::registryHiveFile().string();
    throw CommandError("state directory " + state.string() + ": the registry hive " + file + " " +
                       problem +
                       (problem.starts_with("is damaged")
                            ? "; restore " + file + " from a backup (it is left as it is)"
                            : std::string()));
  }
  // Every command from here on, plain or hosted, runs inside this apartment.
  const ComApartment apartment;
  if (entry.plain != nullptr) {
    if (!changesRegistry(entry)) {
      entry.plain(invocation, out);
      return;
    }
    // The command's registry calls are one read-modify-write of the hive,
    // written at the end or not at all.
    try {
      // Created before the command runs and committed only after it returns. An exception skips
      // the commit, so no registry change is saved.
      host::RegistryUpdate update;
      entry.plain(invocation, out);
      update.commit();
    } catch (const std::runtime_error& error) {
      // The command's own errors keep their type and exit code. Any other runtime_error is
      // reported as an unsaved registry.
      if (dynamic_cast<const UsageError*>(&error) != nullptr ||
          dynamic_cast<const CommandError*>(&error) != nullptr) {
        throw;
      }
      throw CommandError("state directory " + state.string() +
                         ": registry not saved: " + error.what());
    }
    return;
  }
  hostServers([&] {
    // The access mode from accessOf decides whether the session holds the repository's write lock.
    HostSession session(state, std::make_shared<ComActivator>(), accessOf(entry));
    try {
      entry.hosted(CommandContext{invocation, session, out, &warnings});
    } catch (const CommandError&) {
      // Events are settled even on failure. throwIfStoreFailed may replace the command's error
      // with the store's reason.
      settleEvents(session);
      // A write the store refused surfaces as a failed call: say why.
      session.throwIfStoreFailed();
      throw;
    }
    // What the command's events caused belongs to the command: it is
    // handled before the changes are kept and the session goes.
    settleEvents(session);
    // Commits only after the events have been settled. A throw from settleEvents skips the commit.
    session.commit();
  });
  // The demo's log is appended only after hostServers has returned.
  if (demo) appendDemoLog(out, invocation.json);
}

}  // namespace

void appendListing(std::string& output, bool json, const Listing& listing) {
  // JSON shows only the rows. The table form also uses the listing's columns and its text for no
  // rows.
  output += json ? jsonText(listing.rows) + "\n" : tableText(listing);
}

void appendReport(std::string& output, bool json, const std::string& line, const Record& record) {
  output += (json ? jsonText(record) : line) + "\n";
}

void CommandContext::show(const Listing& listing) const {
  appendListing(output, invocation.json, listing);
}

void CommandContext::show(const Record& record) const {
  if (invocation.json) {
    output += jsonText(record) + "\n";
    return;
  }
  // A record is shown as a two-column Property/Value table, one row per field, in record order.
  Listing listing{{"Property", "Value"}, {}, "No properties."};
  for (const Field& field : record) {
    listing.rows.push_back({{"Property", Datum::string(field.name)}, {"Value", field.value}});
  }
  output += tableText(listing);
}

void CommandContext::warn(const std::string& text) const {
  // A null warnings pointer drops the warning silently.
  if (warnings != nullptr) *warnings += "cimhost: warning: " + text + "\n";
}

void CommandContext::report(const std::string& line, const Record& record) const {
  appendReport(output, invocation.json, line, record);
}

int runCommandLine(int argc, const char* const* argv, std::string& out, std::string& err) {
  try {
    const Invocation invocation = parseArguments(argc, argv);
    // Checked before the empty-command test, so "cimhost --help" alone prints the usage.
    if (invocation.help || (!invocation.words.empty() && invocation.words[0] == "help")) {
      out = kUsage;
      return 0;
    }
    if (invocation.words.empty()) throw UsageError("no command given (see cimhost help)");
    run(invocation, out, err);
    return 0;
  } catch (const UsageError& error) {
    out.clear();
    err = std::string("cimhost: ") + error.what() + "\n";
    return 2;
  } catch (const std::exception& error) {
    out.clear();
    err = std::string("cimhost: ") + error.what() + "\n";
    return 1;
  }
}

}  // namespace tessel::cimhost
