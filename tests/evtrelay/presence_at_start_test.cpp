// The presence of the console endpoint and of the Overseer agent is read
// once per process, before main, as the evtrelay program reads it: this
// program reads it the same way, and runs itself as a child after the
// registry is written to see the values a fresh process starts with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "evtrelay/console_forwarder.h"
#include "evtrelay/handler_factory.h"
#include "evtrelay/overseer_forwarder.h"
#include "tests/evtrelay/outside_channel_fixture.h"
#include "tests/support/program_runner.h"

namespace tessel::evtrelay {
namespace {

[[maybe_unused]] const bool consoleReadAtStart = ConsoleForwarder::endpointPresent();
[[maybe_unused]] const bool overseerReadAtStart = OverseerForwarder::overseerPresent();

constexpr char kExpectation[] = "TESSEL_EXPECT_PRESENCE";
constexpr char kChildTest[] = "PresenceAtStart.DISABLED_ChildSeesTheValuesReadAtItsStart";

// Runs this program's child test with the expectation `expected` ("lumen
// ovr" as two digits); its exit code.
int runChild(const std::string& expected) {
#ifdef _WIN32
  _putenv_s(kExpectation, expected.c_str());
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const int code = test::runCommandLine(
      std::string("\"") + self + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest);
  _putenv_s(kExpectation, "");
  return code;
#else
  setenv(kExpectation, expected.c_str(), 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "'" + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + std::string(kChildTest) +
      " >/dev/null";
  const int code = test::runCommandLine(command);
  unsetenv(kExpectation);
  return code;
#endif
}

class PresenceAtStartTest : public testing::OutsideChannelTest {};

TEST_F(PresenceAtStartTest, ChildStartedAfterTheRegistryIsWrittenSeesIt) {
  installAt();
  keys_.setConsoleEndpoint();
  EXPECT_EQ(runChild("10"), 0) << "console endpoint only";
  test::MachineKeys::removeAll();
  installAt();
  keys_.setOverseer("Server");
  EXPECT_EQ(runChild("01"), 0) << "Overseer only";
}

// Run only as the child: the values read at its start hold, and the
// handlers built through createHandler take them, after the registry
// values are gone.
TEST(PresenceAtStart, DISABLED_ChildSeesTheValuesReadAtItsStart) {
  const char* expected = std::getenv(kExpectation);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(std::string(expected).size(), 2u);
  test::removeMachineValue(test::kEnvironmentKey, "EPX_DATDIR");
  test::removeMachineValue(test::kOverseerKey, "Agent");
  test::removeMachineValue(test::kOverseerKey, "Server");
  EXPECT_FALSE(ConsoleForwarder::endpointInstalled());
  EXPECT_FALSE(OverseerForwarder::overseerInstalled());
  EXPECT_EQ(ConsoleForwarder::endpointPresent(), expected[0] == '1');
  EXPECT_EQ(OverseerForwarder::overseerPresent(), expected[1] == '1');

  const std::unique_ptr<EventHandler> lumen = createHandler("lumen");
  ASSERT_NE(lumen, nullptr);
  EXPECT_EQ(dynamic_cast<ConsoleForwarder&>(*lumen).adapterLoaded(), expected[0] == '1');
  const std::unique_ptr<EventHandler> ovr = createHandler("ovr");
  ASSERT_NE(ovr, nullptr);
  EXPECT_EQ(dynamic_cast<OverseerForwarder&>(*ovr).libraryLoaded(), expected[1] == '1');
}

}  // namespace
}  // namespace tessel::evtrelay
