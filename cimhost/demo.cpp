// The demo's steps, each done by the command a person would type.
#include "cimhost/demo.h"

#include "cimhost/consumer_commands.h"
#include "cimhost/event_log_view.h"
#include "cimhost/repository_commands.h"
#include "cimhost/server_hosting.h"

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
};

constexpr DemoEvent kEvents[] = {
    {"VELSYS_FanEvent", "2", "Fan 2 stopped."},
    {"VELSYS_TemperatureEvent", "1", "CPU temperature is 78 C, above the warning threshold."},
    {"VELSYS_StorageRAIDHealthEvent", "0", "RAID volume 1 is healthy again."},
    {"Demo_DiskSpaceEvent", "1", "Disk C: is 95% full."},
};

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
  context.session.compile(kDemoMof, "demo.mof");
  lines += "Compiled demo.mof: Demo_DiskSpaceEvent, an event outside the suite's family.\n";
  run(context, consumerCreateCommand, {"consumer", "create", "log"},
      {{"event", "VELSYS_GenericEvent"}});
  lines += "Bound the consumer \"log\" to SELECT * FROM VELSYS_GenericEvent.\n";
  for (const DemoEvent& event : kEvents) {
    run(context, raiseCommand,
        {"raise", event.className, std::string("Severity=") + event.severity,
         std::string("Description=") + event.description});
    const bool outside = std::string_view(event.className).rfind("VELSYS_", 0) != 0;
    lines += std::string("Raised ") + event.className + " (Severity " + event.severity +
             (outside ? ", outside the family" : "") + "): " + event.description + "\n";
  }
  if (!context.invocation.json) context.output += lines;
}

void appendDemoLog(std::string& output, bool json) {
  const Listing listing = logListing(readApplicationLog("", 0));
  if (!json) output += "\nApplication event log, newest first:\n";
  appendListing(output, json, listing);
}

}  // namespace tessel::cimhost
