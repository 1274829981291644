// The built command-line host with the Alert on LAN agent's stand-in and the
// hosted aolprov provider: the whole round from installation to a tether
// entry in the event log and back, and every agent command's refusals,
// which leave the state directory as it was.
#include <gtest/gtest.h>

#include "tests/cimhost/host_program.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"

namespace tessel::cimhost {
namespace {

using testing::HostRun;
using testing::occurrences;
using testing::runHost;

constexpr char kEventPath[] =
    "VELSYS_AOLEventConfiguration.Name=\"Chassis Intrusion\",Identifier=1";

// The state directory's files with their bytes, as directorySnapshot takes
// them, but not the modules installed into it: copies of the build's, and
// large in the sanitizer builds.
std::map<std::string, std::string> stateSnapshot(const std::filesystem::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.path().extension() == ".so") continue;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0) continue;
    files[std::filesystem::relative(entry.path(), directory).string()] =
        testing::fileText(entry.path());
  }
  return files;
}

// The files that differ between two snapshots of the state directory.
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) changed.push_back(name + " (removed)");
  }
  return changed;
}

// The agent's journal lines that contain `text`.
std::size_t journalCount(const std::string& text) {
  const HostRun journal = runHost({"agent", "journal"});
  EXPECT_EQ(journal.code, 0) << journal.err;
  return occurrences(journal.out, text);
}

TEST(CimhostAgent, FromInstallationToATetherEntryAndBack) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  const HostRun install = runHost({"agent", "install"});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_NE(install.out.find("TESSELPATH"), std::string::npos) << install.out;

  // The agent's four default events, with their flags.
  const HostRun events = runHost({"instances", "VELSYS_AOLEventConfiguration"});
  ASSERT_EQ(events.code, 0) << events.err;
  EXPECT_NE(events.out.find("Chassis Intrusion"), std::string::npos) << events.out;
  EXPECT_NE(events.out.find("Watchdog Expired"), std::string::npos) << events.out;
  EXPECT_EQ(occurrences(events.out, "VELSYS_AOLEventConfiguration.Identifier="), 4u) << events.out;

  // A timeout above the maximum, with the agent at its maximum already,
  // is written as the maximum.
  ASSERT_EQ(runHost({"agent", "set", "watchdog=0 600 30 600 0"}).code, 0);
  const HostRun set =
      runHost({"set", "VELSYS_Watchdog.DeviceID=\"velsys_watchdog\"", "TimeoutInterval=9999"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(journalCount("SetWatchdog enabled=0 timeout=600 extra=0 -> status=0"), 1u);
  const HostRun show = runHost({"agent", "show"});
  EXPECT_NE(show.out.find(" 0 600 30 600 0\n"), std::string::npos) << show.out;

  // "clear" on an activated event that the agent can clear.
  ASSERT_EQ(runHost({"agent", "set", "event=1 1 1 0 Chassis Intrusion"}).code, 0);
  const HostRun clear = runHost({"call", kEventPath, "clear"});
  ASSERT_EQ(clear.code, 0) << clear.err;
  EXPECT_NE(clear.out.find("ReturnValue  FALSE"), std::string::npos) << clear.out;
  EXPECT_EQ(journalCount("ClearEvent id=1"), 1u);

  const HostRun consumer =
      runHost({"consumer", "create", "log", "--event", "VELSYS_LANTetherEvent"});
  ASSERT_EQ(consumer.code, 0) << consumer.err;
  const HostRun tether = runHost({"agent", "tether", "broken"});
  ASSERT_EQ(tether.code, 0) << tether.err;
  EXPECT_EQ(tether.err, "");

  const HostRun log = runHost({"log", "--count", "1"});
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_NE(log.out.find("Warning"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("  12  "), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("This computer has lost its network link."), std::string::npos) << log.out;
  const std::vector<test::LogEntry> entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(entries[0].eventId & 0xFFFF, 12u);
  EXPECT_EQ(entries[0].strings,
            std::vector<std::string>{"This computer has lost its network link."});
  EXPECT_EQ(journalCount("callback OnAgentEvent code=3 detail=\"network tether broken\" -> "
                         "0x00000000"),
            1u);

  ASSERT_EQ(runHost({"agent", "uninstall"}).code, 0);
  const std::size_t creations = journalCount("create ");
  const HostRun gone = runHost({"instances", "VELSYS_AlertOnLAN"});
  EXPECT_EQ(gone.code, 0) << gone.err;
  EXPECT_NE(gone.out.find("No instances of VELSYS_AlertOnLAN."), std::string::npos) << gone.out;
  EXPECT_EQ(journalCount("create "), creations) << "nothing is made without the presence key";
}

// Refusals: one line on standard error, a non-zero exit, and the state
// directory byte for byte as it was.
TEST(CimhostAgent, RefusalsChangeNothing) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  // No agent yet: a tether has nobody to report it.
  {
    ASSERT_EQ(runHost({"consumer", "create", "log", "--event", "VELSYS_LANTetherEvent"}).code, 0);
    ASSERT_EQ(runHost({"consumer", "list"}).code, 0);
    const auto before = stateSnapshot(prefix.path());
    const HostRun run = runHost({"agent", "tether", "broken"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("not installed"), std::string::npos) << run.err;
    EXPECT_EQ(changedFiles(before, stateSnapshot(prefix.path())), std::vector<std::string>{});
  }
  ASSERT_EQ(runHost({"consumer", "remove", "log"}).code, 0);
  ASSERT_EQ(runHost({"agent", "install"}).code, 0);
  // Reading commands first: the store's log is folded in, and the agent's
  // lock file is there, by then.
  ASSERT_EQ(runHost({"consumer", "list"}).code, 0);
  ASSERT_EQ(runHost({"agent", "show"}).code, 0);

  const struct {
    std::vector<std::string> arguments;
    int code;
    const char* message;
  } rows[] = {
      {{"agent", "tether", "broken"}, 1, "no consumer is bound to VELSYS_LANTetherEvent"},
      {{"agent", "tether", "cut"}, 2, "broken or restored"},
      {{"agent", "notify", "x3"}, 2, "decimal code"},
      {{"agent", "notify", "4294967299"}, 2, "decimal code"},
      {{"agent", "set", "retry-count=1 2"}, 1, "not a setting of the agent"},
      {{"agent", "set", "volume=11"}, 2, "no setting volume"},
      {{"agent", "set", "fail=GetRetry"}, 2, "agent fail"},
      {{"agent", "fail", "GetNothing", "hr=80004005"}, 2, "no operation GetNothing"},
      {{"agent", "fail", "GetRetry", "hr=xyz"}, 2, "hr=<hex>"},
      {{"agent", "fail", "GetRetry"}, 2, "status=N, hr=HEX or off"},
      {{"agent", "journal", "--count", "0"}, 2, "positive number"},
      {{"agent"}, 2, "agent needs install"},
      {{"call", kEventPath, "reset"}, 1, "has no method reset"},
      {{"call", kEventPath, "clear", "Force=1"}, 1, "takes no parameters"},
      {{"call", "VELSYS_Nothing.Name=\"x\"", "clear"}, 1, "unknown class"},
      {{"call", "1bad", "clear"}, 1, "not an object path"},
  };
  for (const auto& row : rows) {
    std::string line;
    for (const std::string& word : row.arguments) line += word + " ";
    SCOPED_TRACE(line);
    const auto before = stateSnapshot(prefix.path());
    const HostRun run = runHost(row.arguments);
    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(changedFiles(before, stateSnapshot(prefix.path())), std::vector<std::string>{});
  }

  // An agent that is not ready: the tether says why and raises nothing.
  ASSERT_EQ(runHost({"consumer", "create", "log", "--event", "VELSYS_LANTetherEvent"}).code, 0);
  ASSERT_EQ(runHost({"agent", "set", "identity1=0"}).code, 0);
  const HostRun run = runHost({"agent", "tether", "restored"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("first identity reads as 0"), std::string::npos) << run.err;
  EXPECT_TRUE(test::applicationLog().empty());

  // A ready agent that refuses the provider's registration: the bounded
  // wait ends, and nothing is raised.
  ASSERT_EQ(runHost({"agent", "set", "identity1=8086"}).code, 0);
  ASSERT_EQ(runHost({"agent", "fail", "RegisterSink", "status=21"}).code, 0);
  const HostRun refused = runHost({"agent", "tether", "broken"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("no provider registered with the agent within 5 s"), std::string::npos)
      << refused.err;
  EXPECT_TRUE(test::applicationLog().empty());
}

// Injected failures reach the provider: a failing GetRetry leaves the
// counts 0 and the instance still comes; "off" ends the failure.
TEST(CimhostAgent, InjectedFailureReachesTheProvider) {
  test::MachinePrefix prefix;
  ASSERT_EQ(runHost({"register"}).code, 0);
  ASSERT_EQ(runHost({"agent", "install"}).code, 0);
  const HostRun fail = runHost({"agent", "fail", "GetRetry", "status=5", "hr=80004005"});
  ASSERT_EQ(fail.code, 0) << fail.err;
  EXPECT_EQ(fail.out, "GetRetry now fails (status 5, result 0x80004005).\n");
  const HostRun get = runHost({"--json", "get", "VELSYS_AlertOnLAN.Name=\"Alert On LAN 0\""});
  ASSERT_EQ(get.code, 0) << get.err;
  EXPECT_NE(get.out.find("\"RetryCount\": 0"), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("\"RetryInterval\": 0"), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("\"HeartbeatInterval\": 60"), std::string::npos) << get.out;
  // One GetRetry for each of the two properties it fills.
  EXPECT_EQ(journalCount("GetRetry -> injected status=5 hr=0x80004005"), 2u);
  ASSERT_EQ(runHost({"agent", "fail", "GetRetry", "off"}).code, 0);
  const HostRun again = runHost({"--json", "get", "VELSYS_AlertOnLAN.Name=\"Alert On LAN 0\""});
  EXPECT_NE(again.out.find("\"RetryCount\": 3"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace tessel::cimhost
