// The command table and the run of one command line.
#include "cimhost/commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "cimhost/command_error.h"
#include "cimhost/consumer_commands.h"
#include "cimhost/demo.h"
#include "cimhost/event_log_view.h"
#include "cimhost/repository_commands.h"
#include "cimhost/serve/serve_command.h"
#include "cimhost/server_hosting.h"
#include "cimhost/standin_commands.h"
#include "common/com_apartment.h"
#include "platform/host/machine_state.h"

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] = R"(Usage: cimhost [--prefix DIR] [--json] COMMAND ...

Runs Tessel Services on the embedded CIM object manager, with the machine
state (registry hive, event log, repository) in DIR, $TESSEL_PREFIX, or
$XDG_DATA_HOME/tessel.

Repository (root\cimv2):
  compile FILE                    compile a MOF file into the repository
  classes [CLASS]                 list the classes (or CLASS and its subclasses)
  instances CLASS                 enumerate the instances of CLASS
  get PATH                        show the class or instance at PATH
  create CLASS Name=Value...      create an instance
  set PATH Name=Value...          change properties of the instance at PATH
  delete PATH                     delete the instance at PATH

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
)";

using Hosted = void (*)(const CommandContext&);
using Plain = void (*)(const Invocation&, std::string&);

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
  static const std::vector<CommandEntry> table = {
      {{"compile"}, 1, 1, {}, compileCommand, nullptr},
      {{"classes"}, 0, 1, {}, classesCommand, nullptr},
      {{"instances"}, 1, 1, {}, instancesCommand, nullptr},
      {{"get"}, 1, 1, {}, getCommand, nullptr},
      {{"create"}, 1, kAny, {}, createCommand, nullptr},
      {{"set"}, 2, kAny, {}, setCommand, nullptr},
      {{"delete"}, 1, 1, {}, deleteCommand, nullptr},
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
    for (const auto& [option, value] : invocation.options) {
      if (entry.options.count(option) == 0) {
        throw UsageError(name + " takes no option --" + option);
      }
    }
    return entry;
  }
  if (words[0] == "consumer") throw UsageError("consumer needs create, list or remove");
  if (words[0] == "standins") throw UsageError("standins needs install or remove");
  throw UsageError("unknown command " + words[0] + " (see cimhost help)");
}

// Whether the command changes the repository (and so holds its write lock
// from start to end) or only reads it.  `raise` only reads: its events are
// handed to consumers that may take long, and no other command should wait
// for them.
HostSession::Access accessOf(const CommandEntry& entry) {
  for (const Hosted reader : {classesCommand, instancesCommand, getCommand, consumerListCommand,
                              checkCommand, raiseCommand}) {
    if (entry.hosted == reader) return HostSession::Access::kRead;
  }
  return HostSession::Access::kWrite;
}

void run(const Invocation& invocation, std::string& out, std::string& warnings) {
  if (invocation.prefix) host::setMachineStateDirectory(*invocation.prefix);
  const CommandEntry& entry = commandOf(invocation);
  const fs::path state = host::machineStateDirectory();
  const bool demo = entry.hosted == demoCommand;
  if (demo) {
    std::error_code error;
    if (!fs::is_empty(state, error) || error) {
      throw CommandError("demo starts from an empty state directory, and " + state.string() +
                         " is not empty (choose another with --prefix DIR)");
    }
    if (!invocation.json) out += "Machine state in " + state.string() + "\n";
  }
  const ComApartment apartment;
  if (entry.plain != nullptr) {
    entry.plain(invocation, out);
    return;
  }
  hostServers([&] {
    HostSession session(state, std::make_shared<ComActivator>(), accessOf(entry));
    try {
      entry.hosted(CommandContext{invocation, session, out, &warnings});
    } catch (const CommandError&) {
      // A write the store refused surfaces as a failed call: say why.
      session.throwIfStoreFailed();
      throw;
    }
    session.commit();
  });
  if (demo) appendDemoLog(out, invocation.json);
}

}  // namespace

void appendListing(std::string& output, bool json, const Listing& listing) {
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
  Listing listing{{"Property", "Value"}, {}, "No properties."};
  for (const Field& field : record) {
    listing.rows.push_back({{"Property", Datum::string(field.name)}, {"Value", field.value}});
  }
  output += tableText(listing);
}

void CommandContext::warn(const std::string& text) const {
  if (warnings != nullptr) *warnings += "cimhost: warning: " + text + "\n";
}

void CommandContext::report(const std::string& line, const Record& record) const {
  appendReport(output, invocation.json, line, record);
}

int runCommandLine(int argc, const char* const* argv, std::string& out, std::string& err) {
  try {
    const Invocation invocation = parseArguments(argc, argv);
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
