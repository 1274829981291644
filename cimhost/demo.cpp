// The demo's steps, each done by the command a person would type.
#include "cimhost/demo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cimhost/command_error.h"
#include "cimhost/consumer_commands.h"
#include "cimhost/demo_agent.h"
#include "cimhost/event_log_view.h"
#include "cimhost/repository_commands.h"
#include "cimhost/server_hosting.h"
#include "cimhost/standin_commands.h"
#include "platform/host/machine_state.h"

namespace tessel::cimhost {

namespace {

// An event class outside the suite's family, with the same Description and
// Severity as the family's events.
constexpr char kDemoMof[] = R"mof(// The demo's event class outside the suite's event family.
[Description("A disk of this computer is nearly full (not a Tessel Services event).")]
class Demo_DiskSpaceEvent : __ExtrinsicEvent
{
  string Description;
  sint16 Severity;
};
)mof";

struct DemoEvent {
  const char* className;
  const char* severity;
  const char* description;
  const char* category;
  const char* target;
};

constexpr DemoEvent kEvents[] = {
    {"VELSYS_FanEvent", "2", "Fan 2 stopped.", "Fan", "Fan.Name=\"FAN2\""},
    {"VELSYS_TemperatureEvent", "1", "CPU temperature is 78 C, above the warning threshold.",
     "Temperature", "TemperatureProbe.Name=\"CPU0\""},
    {"VELSYS_StorageRAIDHealthEvent", "0", "RAID volume 1 is healthy again.", "Storage",
     "Volume.Name=\"RAID1\""},
    {"Demo_DiskSpaceEvent", "1", "Disk C: is 95% full.", nullptr, nullptr},
};

// The channels bound besides the event log, in the order their journals
// are shown.
constexpr const char* kChannels[] = {"lumen", "sms", "ovr", "gui"};

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Raises `event` through a new cimhost process on the same state: the
// presence of the outside components is read at a process's start, so
// events for the channels just installed go through a process started
// after the installation.
void raiseInNewProcess(const DemoEvent& event) {
  std::vector<std::string> words = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--prefix",
                                    host::machineStateDirectory().string(),
                                    "raise",
                                    event.className,
                                    std::string("Severity=") + event.severity,
                                    std::string("Description=") + event.description};
  if (event.category != nullptr) {
    words.push_back("Identifier=" + std::string(event.className).substr(7) + "-1");
    words.push_back(std::string("EventCategory=") + event.category);
    words.push_back(std::string("TargetObjectPath=") + event.target);
    words.push_back("SourceObjectPath=Tessel.Agent=\"local\"");
    words.push_back("Resolution=See the service manual.");
    words.push_back("TimeStamp=20261212093000.000000+060");
  }
  std::string command;
  for (const std::string& word : words) command += (command.empty() ? "" : " ") + shellQuoted(word);
  command += " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    throw CommandError(std::string("raising ") + event.className + " in a new process failed");
  }
}

// Runs `command` with the words and options given, as if typed, in the
// demo's session; what it reports is left out of the demo's output.
void run(const CommandContext& context, void (*command)(const CommandContext&),
         std::vector<std::string> words, std::map<std::string, std::string> options = {}) {
  Invocation invocation;
  invocation.words = std::move(words);
  invocation.options = std::move(options);
  std::string ignored;
  command(CommandContext{invocation, context.session, ignored});
}

// The health records and the event raisers: each step is a new cimhost
// process on the same state, as a person types it, so that each settles
// and keeps what its events caused before the next one starts.
constexpr char kClockQuery[] =
    "SELECT * FROM __InstanceModificationEvent WITHIN 60 WHERE TargetInstance ISA 'VELSYS_Clock'";
constexpr char kAdapterQuery[] =
    "SELECT * FROM __InstanceOperationEvent WITHIN 60 WHERE TargetInstance ISA "
    "'VELSYS_RedundantNetworkAdapter'";

struct DemoStep {
  std::vector<std::string> words;
  const char* said;
};

const std::vector<DemoStep>& recordAndRaiserSteps() {
  static const std::vector<DemoStep> steps = {
      {{"consumer", "create", "health", "--event", "VELSYS_GenericEvent"},
       "Bound the consumer \"health\" to SELECT * FROM VELSYS_GenericEvent."},
      {{"consumer", "create", "lease", "--query", kClockQuery},
       "Bound the consumer \"lease\" to the clock's modifications."},
      {{"consumer", "create", "warranty", "--query", kClockQuery},
       "Bound the consumer \"warranty\" to the clock's modifications."},
      {{"create", "VELSYS_Lease", "Name=Office", "LeaseEndDate=20021231000000.000000+060"},
       "Created the lease \"Office\", ending on 31 December 2002."},
      {{"create", "VELSYS_Warranty", "Name=Office", "WarrantyEndDate=20021130000000.000000+060"},
       "Created the warranty \"Office\", ending on 30 November 2002."},
      {{"create", "VELSYS_Clock", "Name=Local", "LocalDateTime=20021230000000.000000+060"},
       "Created the clock \"Local\" at 30 December 2002."},
      {{"set", "VELSYS_Clock.Name=\"Local\"", "LocalDateTime=20030101000000.000000+060"},
       "Ticked the clock to 1 January 2003: the lease and the warranty have expired."},
      {{"create", "VELSYS_RedundantNetworkAdapter", "Name=Team1",
        "Message=Adapter 1 carries the team's traffic.\r\n"},
       "Created the redundant adapter team \"Team1\"."},
      {{"consumer", "create", "RedundantNIC|SwitchOver", "--query", kAdapterQuery},
       "Bound the consumer \"RedundantNIC|SwitchOver\" to the adapter teams' changes."},
      {{"set", "VELSYS_RedundantNetworkAdapter.Name=\"Team1\"",
        "Message=Adapter 2 took over from adapter 1.\r\n"},
       "Changed the adapter team \"Team1\": adapter 2 took over."},
      {{"raise", "VELSYS_FanEvent", "EventCategory=Fan", "TargetObjectPath=Fan.Name=\"FAN1\"",
        "Severity=1", "Description=Fan 1 is slow.", "TimeStamp=20030101000000.000000+060"},
       "Raised VELSYS_FanEvent (Severity 1) for Fan.Name=\"FAN1\": Fan 1 is slow."},
      {{"raise", "VELSYS_FanEvent", "EventCategory=Fan", "TargetObjectPath=Fan.Name=\"FAN1\"",
        "Severity=2", "Description=Fan 1 stopped.", "TimeStamp=20030101000500.000000+060"},
       "Raised VELSYS_FanEvent (Severity 2) for Fan.Name=\"FAN1\": Fan 1 stopped."},
  };
  return steps;
}

// Runs this program with `words` on the demo's state in a new process;
// its standard output goes to `output` when given, and nowhere otherwise.
void runCimhost(const std::vector<std::string>& words, std::string* output = nullptr) {
  std::string command = shellQuoted(std::filesystem::read_symlink("/proc/self/exe").string()) +
                        " --prefix " + shellQuoted(host::machineStateDirectory().string());
  for (const std::string& word : words) command += " " + shellQuoted(word);
  if (output == nullptr) command += " >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw CommandError("cimhost " + words[0] + " could not be started");
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output != nullptr) output->append(buffer, read);
  }
  if (pclose(pipe) != 0) throw CommandError("cimhost " + words[0] + " in a new process failed");
}

// The health records and event raisers part of the demo; what it did, one
// line per step.
std::string recordAndRaiserPart() {
  std::string lines;
  for (const DemoStep& step : recordAndRaiserSteps()) {
    runCimhost(step.words);
    lines += std::string(step.said) + "\n";
  }
  return lines;
}

}  // namespace

void demoCommand(const CommandContext& context) {
  std::string lines;
  registerHostedServers();
  for (const server::ServerDefinition* server : hostedServers()) {
    lines += std::string("Registered ") + server->description + " " + server->clsid;
    if (server->eventLogSource != nullptr) {
      lines += std::string(" with the event-log source \"") + server->eventLogSource + "\"";
    }
    lines += ".\n";
  }
  {
    Invocation install;
    install.words = {"standins", "install"};
    std::string ignored;
    standinsInstallCommand(install, ignored);
  }
  lines +=
      "Installed the stand-ins of the console adapter, the SMS client and the Overseer "
      "library, with their registry values.\n";
  demoInstallAgent(lines);
  context.session.compile(kDemoMof, "demo.mof");
  lines += "Compiled demo.mof: Demo_DiskSpaceEvent, an event outside the suite's family.\n";
  for (const char* name : {"log", "lumen", "sms", "ovr", "gui"}) {
    run(context, consumerCreateCommand, {"consumer", "create", name},
        {{"event", "VELSYS_GenericEvent"}});
    lines +=
        std::string("Bound the consumer \"") + name + "\" to SELECT * FROM VELSYS_GenericEvent.\n";
  }
  // The processes that raise the events read the repository from its
  // store: they see the class and the bindings once these are committed.
  context.session.commit();
  for (const DemoEvent& event : kEvents) {
    raiseInNewProcess(event);
    const bool outside = std::string_view(event.className).rfind("VELSYS_", 0) != 0;
    lines += std::string("Raised ") + event.className + " (Severity " + event.severity +
             (outside ? ", outside the family" : "") + "): " + event.description + "\n";
  }
  lines += recordAndRaiserPart();
  demoTether(lines);
  if (!context.invocation.json) context.output += lines;
}

void appendDemoLog(std::string& output, bool json) {
  const Listing listing = logListing(readApplicationLog("", 0));
  if (!json) output += "\nApplication event log, newest first:\n";
  appendListing(output, json, listing);
  if (json) return;
  output += "\nComponent health records (VELSYS_TesselComponentHealth):\n";
  runCimhost({"instances", "VELSYS_TesselComponentHealth"}, &output);
  const char* titles[] = {
      "Console adapter (lumenevent.dll), the lines it received:",
      "SMS client (smscstat.dll), its calls:", "Overseer library (ovrevent.dll), its calls:",
      "Message boxes shown on the desktop:"};
  for (std::size_t i = 0; i < std::size(kChannels); ++i) {
    Invocation show;
    show.words = {"journal", std::string(kChannels[i]) == "gui" ? "desktop" : kChannels[i]};
    output += std::string("\n") + titles[i] + "\n";
    journalCommand(show, output);
  }
}

}  // namespace tessel::cimhost
