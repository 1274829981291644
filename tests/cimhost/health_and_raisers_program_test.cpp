// The health records and the event raisers through the built command-line
// host, one process per command as a user types them: a clock tick after a
// lease's end date becomes event-log entry 13, a warranty's 14, a change of
// a watched adapter team 16, and two fan events of one component one
// health record with its current and last state.  Each command settles
// what its events caused before it ends, so nothing is lost between
// processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cimhost/host_program.h"
#include "tests/support/event_log_reader.h"
#include "tests/support/machine_prefix.h"

namespace tessel::cimhost {
namespace {

using testing::runHost;

constexpr char kClockQuery[] =
    "SELECT * FROM __InstanceModificationEvent WITHIN 60 WHERE TargetInstance ISA 'VELSYS_Clock'";

void ok(const std::vector<std::string>& arguments) {
  const auto run = runHost(arguments);
  ASSERT_EQ(run.code, 0) << arguments[0] << ": " << run.err;
}

class HealthAndRaisersProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ok({"register"});
    ok({"standins", "install"});
    ok({"consumer", "create", "log", "--event", "VELSYS_GenericEvent"});
  }

  test::MachinePrefix prefix_;
};

TEST_F(HealthAndRaisersProgram, ATickAfterTheEndDatesLogsTheExpirations) {
  ok({"consumer", "create", "lease", "--query", kClockQuery});
  ok({"consumer", "create", "warranty", "--query", kClockQuery});
  ok({"create", "VELSYS_Lease", "Name=Office", "LeaseEndDate=20021231000000.000000+060"});
  ok({"create", "VELSYS_Warranty", "Name=Office", "WarrantyEndDate=20031231000000.000000+060"});
  ok({"create", "VELSYS_Clock", "Name=Local", "LocalDateTime=20021230000000.000000+060"});
  EXPECT_TRUE(test::applicationLog().empty());

  ok({"set", "VELSYS_Clock.Name=\"Local\"", "LocalDateTime=20030101000000.000000+060"});
  auto entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].eventId, 13u);
  EXPECT_EQ(entries[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(entries[0].strings,
            std::vector<std::string>{"The lease of this computer has expired."});
  const auto shown = runHost({"log", "--count", "1"});
  EXPECT_NE(shown.out.find("The lease of this computer has expired."), std::string::npos)
      << shown.out;

  // Every later tick raises again, the warranty too once its date passed.
  ok({"set", "VELSYS_Clock.Name=\"Local\"", "LocalDateTime=20040101000000.000000+060"});
  entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 3u);
  // Oldest first: the first tick's entry, then this tick's two in either
  // order.
  std::vector<unsigned> ids = {entries[1].eventId, entries[2].eventId};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<unsigned>{13u, 14u}));
}

TEST_F(HealthAndRaisersProgram, EveryChangeOfAnAdapterTeamLogsASwitchover) {
  ok({"consumer", "create", "RedundantNIC|SwitchOver", "--query",
      "SELECT * FROM __InstanceOperationEvent WITHIN 60 WHERE TargetInstance ISA "
      "'VELSYS_RedundantNetworkAdapter'"});
  ok({"create", "VELSYS_RedundantNetworkAdapter", "Name=Team1",
      "Message=Adapter 2 took over from adapter 1.\r\n"});
  // Creation, modification and deletion each raise one switchover.
  ok({"set", "VELSYS_RedundantNetworkAdapter.Name=\"Team1\"",
      "Message=Adapter 1 is back.\r\n\r\n"});
  ok({"delete", "VELSYS_RedundantNetworkAdapter.Name=\"Team1\""});
  const auto entries = test::applicationLog();
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.eventId, 16u);
    EXPECT_EQ(entry.type, EVENTLOG_WARNING_TYPE);
  }
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{"Adapter 2 took over from adapter 1."});
  EXPECT_EQ(entries[1].strings, std::vector<std::string>{"Adapter 1 is back.\r\n"});
  EXPECT_EQ(entries[2].strings, std::vector<std::string>{"Adapter 1 is back.\r\n"});
}

TEST_F(HealthAndRaisersProgram, TwoFanEventsOfOneComponentKeepOneHealthRecord) {
  ok({"consumer", "create", "health", "--event", "VELSYS_GenericEvent"});
  ok({"raise", "VELSYS_FanEvent", "EventCategory=Fan", "TargetObjectPath=Fan2", "Severity=1",
      "TimeStamp=20030101000000.000000+060"});
  ok({"raise", "VELSYS_FanEvent", "EventCategory=Fan", "TargetObjectPath=Fan2", "Severity=2",
      "TimeStamp=20030101000500.000000+060"});
  const auto records = runHost({"--json", "instances", "VELSYS_TesselComponentHealth"});
  ASSERT_EQ(records.code, 0) << records.err;
  EXPECT_EQ(testing::occurrences(records.out, "\"EventCategory\""), 1u) << records.out;
  for (const char* field :
       {"\"CurrentState\": 2", "\"LastState\": 1", "\"LastUpdate\": \"20030101000000.000000+060\"",
        "\"DateTime\": \"20030101000500.000000+060\""}) {
    EXPECT_NE(records.out.find(field), std::string::npos) << field << "\n" << records.out;
  }
}

}  // namespace
}  // namespace tessel::cimhost
