// The built command-line host, run as a user runs it: the demo end to end,
// a consumer that a person creates receiving a raised event that the log
// command reads back, repository commands across runs, and every kind of
// bad input refused with one line and a state directory left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cimhost/host_program.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"

namespace tessel::cimhost {
namespace {

using testing::occurrences;
using testing::runHost;

// The text after the first occurrence of `marker`; empty without one.
std::string after(const std::string& text, const std::string& marker) {
  const auto at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

TEST(CimhostProgram, DemoLogsTheFamilysEventsWithTheirSeverityAndClassNumber) {
  test::MachinePrefix prefix;
  const auto run = runHost({"demo"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Registered Tessel Services CIM Event Consumer/Provider"),
            std::string::npos);
  const std::string log = after(run.out, "Application event log, newest first:\n");
  ASSERT_FALSE(log.empty()) << run.out;
  // Newest first; the event outside the family reaches no consumer.
  const auto raid = log.find("Information  Overseer Agent  21  RAID volume 1 is healthy again.");
  const auto temperature = log.find("Warning      Overseer Agent  2   CPU temperature is 78 C");
  const auto fan = log.find("Error        Overseer Agent  5   Fan 2 stopped.");
  EXPECT_NE(raid, std::string::npos) << log;
  EXPECT_LT(raid, temperature);
  EXPECT_LT(temperature, fan);
  EXPECT_NE(fan, std::string::npos) << log;
  EXPECT_EQ(log.find("Disk C:"), std::string::npos) << log;
  // Every channel's journal follows the log.
  EXPECT_NE(log.find("VELSYS_FanEvent;source=TESSEL_SERVICES;msg=\"Fan 2 stopped.\";"
                     "severity=CRITICAL;"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("id=0xC000C382"), std::string::npos) << log;
  EXPECT_NE(log.find("call=ProcessEvent  code=1  class=VELSYS_FanEvent"), std::string::npos) << log;
  // The raised events of the second part are relayed like the others: the
  // expirations, the switchover, and the two fan events of one component,
  // whose health record follows the log.
  for (const char* entry :
       {"Warning      Overseer Agent  13  The lease of this computer has expired.",
        "Warning      Overseer Agent  14  The warranty of this computer has expired.",
        "Warning      Overseer Agent  16  Adapter 2 took over from adapter 1.",
        "Error        Overseer Agent  5   Fan 1 stopped."}) {
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
  }
  const std::string records =
      after(log, "Component health records (VELSYS_TesselComponentHealth):\n");
  EXPECT_NE(records.find("Fan 1 stopped.              2             1          "
                         "20030101000500.000000+060  20030101000000.000000+060"),
            std::string::npos)
      << records;
  EXPECT_EQ(occurrences(log, "caption=Tessel Services alert"), 9u) << log;

  // What the program printed is what the journal holds.
  const std::vector<test::LogEntry> entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{"Fan 2 stopped."});
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  // The last step: the agent's tether report, relayed as event class 12.
  EXPECT_EQ(entries[8].strings,
            std::vector<std::string>{"This computer has lost its network link."});
  EXPECT_EQ(entries[8].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(entries[8].eventId & 0xFFFF, 12u);

  // The state it leaves is sound.
  const auto check = runHost({"check"});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(occurrences(check.out, " is sound."), 3u) << check.out;

  // The demo wants an empty state directory and changes nothing in another.
  const auto again = runHost({"demo"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("demo starts from an empty state directory"), std::string::npos);
  EXPECT_EQ(test::applicationLog().size(), 9u);
}

TEST(CimhostProgram, DemoAsJsonIsTheLogsEntriesAndPrefixChoosesTheStateDirectory) {
  test::MachinePrefix prefix;
  const std::filesystem::path other = prefix.path() / "other";
  const auto run = runHost({"--json", "--prefix", other.string(), "demo"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(other / "eventlog" / "eventlog.db"));
  EXPECT_TRUE(std::filesystem::exists(other / "cim" / "repository.db"));
  EXPECT_TRUE(test::applicationLog().empty());
  ASSERT_EQ(run.out.front(), '[') << run.out;
  EXPECT_EQ(occurrences(run.out, "\"Source\": \"Overseer Agent\""), 9u) << run.out;
  EXPECT_NE(run.out.find("\"Type\": \"Error\", \"Source\": \"Overseer Agent\", \"ID\": 5, "
                         "\"Text\": \"Fan 2 stopped.\", \"Strings\": [\"Fan 2 stopped.\"]"),
            std::string::npos)
      << run.out;
}

TEST(CimhostProgram, RaisedEventReachesTheConsumerAndTheLogShowsItsFormattedText) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  const auto created = runHost({"consumer", "create", "log", "--event", "VELSYS_TemperatureEvent"});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.out,
            "Consumer log (VELSYS_TesselEventConsumer) receives \"SELECT * FROM "
            "VELSYS_TemperatureEvent\".\n");

  // A subclass of the bound class arrives; a sibling class does not.  The
  // text carries quotes, a tab and a line break through to the JSON.
  const auto raised = runHost({"raise", "VELSYS_TemperatureEvent", "Severity=1",
                               "Description=Sensor \"B\"\tat 71 C\nrising"});
  ASSERT_EQ(raised.code, 0) << raised.err;
  EXPECT_EQ(raised.out, "Raised VELSYS_TemperatureEvent.\n");
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=2", "Description=Fan"}).code, 0);

  const auto log = runHost({"--json", "log", "--source", "overseer agent", "--count", "5"});
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_EQ(occurrences(log.out, "\"Record\""), 1u) << log.out;
  EXPECT_NE(log.out.find("\"Type\": \"Warning\", \"Source\": \"Overseer Agent\", \"ID\": 2, "
                         "\"Text\": \"Sensor \\\"B\\\"\\tat 71 C\\nrising\""),
            std::string::npos)
      << log.out;

  // The text comes from the registered message file: without it, the
  // event viewer's notice.
  ASSERT_EQ(runHost({"unregister"}).code, 0);
  const auto bare = runHost({"log", "--count", "1"});
  EXPECT_NE(bare.out.find("The description for Event ID 2 from source Overseer Agent cannot be "
                          "found. The event carries: Sensor \"B\" at 71 C rising"),
            std::string::npos)
      << bare.out;

  // Removing the consumer stops the deliveries.
  const auto removed = runHost({"consumer", "remove", "log"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed consumer log with 1 binding(s) and 1 filter(s).\n");
  EXPECT_EQ(runHost({"consumer", "list"}).out, "No logical consumers.\n");
  ASSERT_EQ(runHost({"raise", "VELSYS_TemperatureEvent", "Severity=0"}).code, 0);
  EXPECT_EQ(test::applicationLog().size(), 1u);
}

// The words of `known` that `text` holds, in the order it holds them.
std::vector<std::string> wordsInOrder(const std::string& text,
                                      const std::vector<std::string>& known) {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const std::string& word : known) {
    const auto at = text.find(word);
    if (at != std::string::npos) found.emplace_back(at, word);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> words;
  for (const auto& [at, word] : found) words.push_back(word);
  return words;
}

// The log command's choice of entries: newest first, those of one source
// (its whole name, in any letter case) and at most a count of them.
TEST(CimhostProgram, LogChoosesEntriesBySourceAndCount) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  ASSERT_EQ(runHost({"consumer", "create", "log", "--event", "VELSYS_FanEvent"}).code, 0);
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=1", "Description=alpha"}).code, 0);
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=2", "Description=bravo"}).code, 0);
  {
    // An entry of another source, written as any program writes one.
    HANDLE source = RegisterEventSourceA(nullptr, "Probe Source");
    ASSERT_NE(source, nullptr);
    const char* strings[] = {"charlie"};
    EXPECT_TRUE(
        ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(source);
  }
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=1", "Description=delta"}).code, 0);

  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> texts;  // newest first
  };
  const Case cases[] = {
      {{}, {"delta", "charlie", "bravo", "alpha"}},
      {{"--count", "9"}, {"delta", "charlie", "bravo", "alpha"}},
      {{"--count", "2"}, {"delta", "charlie"}},
      {{"--count", "1"}, {"delta"}},
      {{"--source", "Overseer Agent"}, {"delta", "bravo", "alpha"}},
      {{"--source", "OVERSEER AGENT", "--count", "2"}, {"delta", "bravo"}},
      {{"--count", "1", "--source", "probe source"}, {"charlie"}},
      {{"--source", "Probe"}, {}},
      {{"--source", "Probe Source "}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"log"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const auto run = runHost(arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(wordsInOrder(run.out, {"alpha", "bravo", "charlie", "delta"}), c.texts) << run.out;
    if (c.texts.empty()) {
      EXPECT_EQ(run.out, "No entries.\n");
    }
  }
}

// Consumers bound by a query and of a consumer class of their own: what
// each command says, the list, and removal by class.
TEST(CimhostProgram, ConsumersByQueryAndByClassAreListedAndRemoved) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  const std::string mof = (prefix.path() / "archive.mof").string();
  std::ofstream(mof) << "class Probe_Archive : __EventConsumer { [key] string Name; };\n";
  ASSERT_EQ(runHost({"compile", mof}).code, 0);

  struct Case {
    std::vector<std::string> arguments;
    const char* out;
  };
  const Case cases[] = {
      {{"consumer", "create", "log", "--query", "SELECT * FROM VELSYS_FanEvent"},
       "Consumer log (VELSYS_TesselEventConsumer) receives \"SELECT * FROM VELSYS_FanEvent\".\n"},
      {{"consumer", "create", "archive", "--event", "VELSYS_GenericEvent", "--class",
        "Probe_Archive"},
       "Consumer archive (Probe_Archive) receives \"SELECT * FROM VELSYS_GenericEvent\".\n"},
      {{"consumer", "create", "log", "--class", "Probe_Archive", "--query",
        "SELECT * FROM VELSYS_TemperatureEvent"},
       "Consumer log (Probe_Archive) receives \"SELECT * FROM VELSYS_TemperatureEvent\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[2]);
    const auto run = runHost(c.arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");  // no warning: only the relay's own consumers are checked
  }
  // Consumers in the order of their classes, then of their names; a row for
  // each binding.
  EXPECT_EQ(
      runHost({"consumer", "list"}).out,
      "Consumer  Class                       Filter                                      Query\n"
      "--------  --------------------------  ------------------------------------------  "
      "-------------------------------------\n"
      "log       VELSYS_TesselEventConsumer  log: SELECT * FROM VELSYS_FanEvent          "
      "SELECT * FROM VELSYS_FanEvent\n"
      "archive   Probe_Archive               archive: SELECT * FROM VELSYS_GenericEvent  "
      "SELECT * FROM VELSYS_GenericEvent\n"
      "log       Probe_Archive               log: SELECT * FROM VELSYS_TemperatureEvent  "
      "SELECT * FROM VELSYS_TemperatureEvent\n");

  // Removal by class leaves the consumer of the same name in another class
  // and the filter that is still bound to it.
  for (const char* name : {"log", "archive"}) {
    const auto removed = runHost({"consumer", "remove", name, "--class", "Probe_Archive"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(removed.out,
              "Removed consumer " + std::string(name) + " with 1 binding(s) and 1 filter(s).\n");
  }
  EXPECT_EQ(runHost({"consumer", "list"}).out,
            "Consumer  Class                       Filter                              Query\n"
            "--------  --------------------------  ----------------------------------  "
            "-----------------------------\n"
            "log       VELSYS_TesselEventConsumer  log: SELECT * FROM VELSYS_FanEvent  "
            "SELECT * FROM VELSYS_FanEvent\n");

  // The consumer bound by its query receives what the query selects.
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=1", "Description=one"}).code, 0);
  ASSERT_EQ(runHost({"raise", "VELSYS_TemperatureEvent", "Severity=1"}).code, 0);
  const auto entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{"one"});
}

// The log command formats an entry with the registered message file as an
// event viewer does: a description of any length comes out whole.
TEST(CimhostProgram, LogShowsALongDescriptionWhole) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  ASSERT_EQ(runHost({"consumer", "create", "log", "--event", "VELSYS_GenericEvent"}).code, 0);
  std::string description;
  for (int i = 0; description.size() < 1500; ++i) description += "part " + std::to_string(i) + ", ";
  description += "end.";
  const auto raised =
      runHost({"raise", "VELSYS_GenericEvent", "Severity=1", "Description=" + description});
  ASSERT_EQ(raised.code, 0) << raised.err;
  const auto log = runHost({"--json", "log", "--count", "1"});
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_NE(log.out.find("\"Text\": \"" + description + "\""), std::string::npos) << log.out;
}

TEST(CimhostProgram, InstancesAndCompiledClassesLastAcrossRuns) {
  test::MachinePrefix prefix;
  const std::string mof = (prefix.path() / "probe.mof").string();
  {
    std::ofstream out(mof);
    out << "class Probe { [key] string Name; uint32 Count; real32 Ratio; boolean On;\n"
           "  sint64 Marks[]; char16 Grade; datetime Seen; };\n"
           "[Description(\"A probe of one kind.\")] class Probe_Kind : Probe { };\n"
           "class Probe_Subkind : Probe_Kind { };\n"
           "class Probe_Other : Probe { };\n";
  }
  ASSERT_EQ(runHost({"compile", mof}).code, 0);
  const auto created = runHost({"create", "Probe", "Name=a", "Count=4000000000", "Ratio=0.5",
                                "On=true", "Marks={-9223372036854775808,0x10}", "Grade=B"});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.out, "Created Probe.Name=\"a\".\n");
  ASSERT_EQ(runHost({"set", "Probe.Name=\"a\"", "Seen=20270102030405.000000+060"}).code, 0);

  const auto got = runHost({"--json", "get", "Probe.Name=\"a\""});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_NE(got.out.find("\"Name\": \"a\", \"Count\": 4000000000, \"Ratio\": 0.5, \"On\": true, "
                         "\"Marks\": [-9223372036854775808, 16], \"Grade\": \"B\", "
                         "\"Seen\": \"20270102030405.000000+060\"}"),
            std::string::npos)
      << got.out;
  const auto listed = runHost({"instances", "Probe"});
  EXPECT_NE(listed.out.find("Probe.Name=\"a\"  a     4000000000"), std::string::npos) << listed.out;
  // A class comes with every subclass, however deep, and not with its
  // siblings' subclasses.
  const std::pair<const char*, const char*> classes[] = {
      {"Probe",
       "Class          Superclass  Description\n"
       "-------------  ----------  --------------------\n"
       "Probe\n"
       "Probe_Kind     Probe       A probe of one kind.\n"
       "Probe_Subkind  Probe_Kind\n"
       "Probe_Other    Probe\n"},
      {"Probe_Kind",
       "Class          Superclass  Description\n"
       "-------------  ----------  --------------------\n"
       "Probe_Kind     Probe       A probe of one kind.\n"
       "Probe_Subkind  Probe_Kind\n"},
      {"Probe_Subkind",
       "Class          Superclass  Description\n"
       "-------------  ----------  -----------\n"
       "Probe_Subkind  Probe_Kind\n"},
  };
  for (const auto& [name, listing] : classes) EXPECT_EQ(runHost({"classes", name}).out, listing);

  ASSERT_EQ(runHost({"delete", "Probe.Name=\"a\""}).code, 0);
  EXPECT_EQ(runHost({"instances", "Probe"}).out, "No instances of Probe.\n");
}

TEST(CimhostProgram, ConsumerThatNoChannelHandlesIsCreatedWithAWarning) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  const auto created = runHost({"consumer", "create", "nowhere", "--event", "VELSYS_FanEvent"});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.err,
            "cimhost: warning: no relay channel handles the consumer name \"nowhere\": the events "
            "it receives are dropped\n");
  const auto handled = runHost({"consumer", "create", "log", "--event", "VELSYS_FanEvent"});
  EXPECT_EQ(handled.err, "");
}

// One bad command line: what it is, the exit code and a part of the one
// line it must print on standard error.
struct BadInput {
  std::vector<std::string> arguments;
  int code;
  const char* message;
};

TEST(CimhostProgram, BadInputIsOneLineOnStandardErrorAndChangesNothing) {
  test::MachinePrefix prefix;
  const std::string broken = (prefix.path() / "broken.mof").string();
  const std::string unknownBase = (prefix.path() / "unknown-base.mof").string();
  std::ofstream(broken) << "class Broken { string Name };\n";
  std::ofstream(unknownBase) << "class Orphan : NoSuchBase { };\n";
  // A state with something of everything: registration, a consumer, an
  // instance, a compiled file and a log entry.
  ASSERT_EQ(runHost({"register"}).code, 0);
  ASSERT_EQ(runHost({"consumer", "create", "log", "--event", "VELSYS_GenericEvent"}).code, 0);
  ASSERT_EQ(runHost({"create", "VELSYS_Lease", "Name=car"}).code, 0);
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=1"}).code, 0);
  const auto before = testing::directorySnapshot(prefix.path());

  const BadInput cases[] = {
      // Unknown classes and properties.
      {{"instances", "NoSuchClass"}, 1, "unknown class NoSuchClass"},
      {{"create", "NoSuchClass", "Name=x"}, 1, "unknown class NoSuchClass"},
      {{"raise", "NoSuchEvent"}, 1, "unknown class NoSuchEvent"},
      {{"consumer", "create", "x", "--event", "NoSuchEvent"}, 1, "unknown class NoSuchEvent"},
      {{"create", "VELSYS_Lease", "Name=boat", "Colour=red"},
       1,
       "VELSYS_Lease has no property Colour"},
      {{"raise", "VELSYS_FanEvent", "Speed=3"}, 1, "VELSYS_FanEvent has no property Speed"},
      {{"set", "VELSYS_Lease.Name=\"car\"", "__CLASS=x"}, 1, "__CLASS is a system property"},
      // Values that do not convert to the property's type.
      {{"raise", "VELSYS_FanEvent", "Severity=32768"},
       1,
       "Severity: not a sint16: \"32768\" is out of range"},
      {{"raise", "VELSYS_FanEvent", "Severity=high"},
       1,
       "Severity: not a sint16: \"high\" is no integer"},
      {{"set", "VELSYS_Lease.Name=\"car\"", "LeaseEndDate=tomorrow"},
       1,
       "LeaseEndDate: not a datetime"},
      {{"create", "VELSYS_TesselComponentHealth", "EventCategory=a", "TargetObjectPath=b",
        "CurrentState=1.5"},
       1,
       "CurrentState: not a sint16: \"1.5\" is no integer"},
      // Malformed and missing paths.
      {{"get", "VELSYS_Lease.Name=\"car"}, 1, "malformed object path"},
      {{"delete", "VELSYS_Lease.=\"car\""}, 1, "malformed object path"},
      {{"set", "VELSYS_Lease.Name=\"boat\"", "Name=x"}, 1, "not found"},
      {{"delete", "VELSYS_Lease"}, 1, "names a class, not an instance"},
      // Malformed MOF and MOF that does not fit the repository.
      {{"compile", broken}, 1, "broken.mof:1:"},
      {{"compile", unknownBase}, 1, "unknown-base.mof:1:"},
      {{"compile", (prefix.path() / "missing.mof").string()}, 1, "cannot open"},
      {{"compile", prefix.path().string()}, 1, "is a directory; give a MOF file"},
      // What exists already, or is not what the command needs.
      {{"create", "VELSYS_Lease", "Name=car"},
       1,
       "exists already (0x80041019 WBEM_E_ALREADY_EXISTS)"},
      // A class that cannot have instances, and a missing key, are named.
      {{"create", "VELSYS_FanEvent", "Severity=1"},
       1,
       "VELSYS_FanEvent: not a valid object of its class (0x8004100F WBEM_E_INVALID_OBJECT); "
       "VELSYS_FanEvent is an event class"},
      {{"create", "VELSYS_Lease", "LeaseEndDate=20270101000000.000000+000"},
       1,
       "VELSYS_Lease: key property Name has no value: a key has no value (0x80041028 "
       "WBEM_E_ILLEGAL_NULL)"},
      {{"consumer", "create", "log", "--event", "VELSYS_GenericEvent"}, 1, "bound to"},
      {{"consumer", "create", "x", "--event", "VELSYS_Lease"}, 1, "is no event class"},
      {{"consumer", "create", "x", "--event", "VELSYS_FanEvent", "--class", "VELSYS_Lease"},
       1,
       "VELSYS_Lease is no logical consumer class"},
      {{"consumer", "remove", "log", "--class", "__EventConsumer"},
       1,
       "no consumer log of class __EventConsumer"},
      {{"consumer", "create", "x", "--query", "SELECT nonsense"}, 1, "query not understood"},
      {{"raise", "VELSYS_Lease"}, 1, "is no extrinsic event class"},
      {{"consumer", "remove", "nobody"}, 1, "no consumer nobody"},
      {{"demo"}, 1, "demo starts from an empty state directory"},
      // Command lines that are not understood.
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{}, 2, "no command given"},
      {{"get"}, 2, "wrong number of arguments for get"},
      {{"create", "VELSYS_Lease", "Name"}, 2, "expected Property=Value, not \"Name\""},
      {{"log", "--count", "0"}, 2, "--count needs a positive number"},
      {{"log", "--colour"}, 2, "unknown option --colour"},
      {{"get", "VELSYS_Lease", "--event", "x"}, 2, "get takes no option --event"},
      {{"consumer", "create", "x"}, 2, "either --event CLASS or --query WQL"},
      {{"journal", "fax"}, 2, "journal needs lumen, sms, ovr or desktop"},
      {{"journal", "sms", "--count", "x"}, 2, "--count needs a positive number"},
      {{"standins"}, 2, "standins needs install or remove"},
  };
  for (const BadInput& bad : cases) {
    std::string line;
    for (const std::string& argument : bad.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const auto run = runHost(bad.arguments);
    EXPECT_EQ(run.code, bad.code);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("cimhost: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(testing::directorySnapshot(prefix.path()), before);
  }
}

TEST(CimhostProgram, InstalledStandinsRecordWhatLaterProcessesSend) {
  test::MachinePrefix prefix;
  const auto installed = runHost({"standins", "install"});
  ASSERT_EQ(installed.code, 0) << installed.err;
  EXPECT_TRUE(std::filesystem::exists(prefix.path() / "drive_c" / "Program Files" / "Tessel" /
                                      "ci" / "lumenevent.so"));
  EXPECT_TRUE(std::filesystem::exists(prefix.path() / "drive_c" / "windows" / "ms" / "sms" /
                                      "core" / "bin" / "smscstat.so"));
  for (const char* name : {"lumen", "sms", "ovr", "gui"}) {
    ASSERT_EQ(runHost({"consumer", "create", name, "--event", "VELSYS_GenericEvent"}).code, 0);
  }
  ASSERT_EQ(runHost({"raise", "VELSYS_FanEvent", "Severity=2", "Description=Fan 2 failed",
                     "Identifier=X1"})
                .code,
            0);
  EXPECT_EQ(runHost({"journal", "lumen"}).out,
            "VELSYS_FanEvent;source=TESSEL_SERVICES;msg=\"Fan 2 failed\";severity=CRITICAL;"
            "origin=\"X1\";\n");
  const auto sms = runHost({"journal", "sms", "--count", "1"});
  EXPECT_EQ(occurrences(sms.out, "\n"), 1u) << sms.out;
  EXPECT_NE(sms.out.find("call=ReportSMSStatusMessage"), std::string::npos) << sms.out;
  const auto ovr = runHost({"--json", "journal", "ovr"});
  EXPECT_NE(ovr.out.find("\"code\": \"1\""), std::string::npos) << ovr.out;
  const auto desktop = runHost({"journal", "desktop"});
  EXPECT_NE(desktop.out.find("caption=Tessel Services alert"), std::string::npos) << desktop.out;
  EXPECT_NE(desktop.out.find("style=0x00020010"), std::string::npos) << desktop.out;

  ASSERT_EQ(runHost({"standins", "remove"}).code, 0);
  ASSERT_EQ(
      runHost({"raise", "VELSYS_FanEvent", "Severity=0", "Description=later", "Identifier=X2"})
          .code,
      0);
  EXPECT_EQ(occurrences(runHost({"journal", "lumen"}).out, "\n"), 1u) << "nothing more arrives";
}

}  // namespace
}  // namespace tessel::cimhost
