// The host layer's own functions, which the platform has no counterpart of:
// the command line that its main hands to WinMain, and the choice of the
// machine state directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/machine_state.h"
#include "platform/host/src/command_line.h"
#include "tests/support/machine_prefix.h"

namespace tessel {
namespace {

// What the platform's command-line rules read back is each argument whole:
// 2n backslashes before a quote are n and the quote delimits, 2n+1 are n and
// a literal quote, other backslashes are literal.
TEST(HostEntry, ArgumentsBecomeTheLineWinMainWouldGet) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  };
  const Case cases[] = {
      {{"evtrelay"}, ""},
      {{"evtrelay", "-RegServer"}, "-RegServer"},
      {{"evtrelay", "-Embedding", "extra"}, "-Embedding extra"},
      {{"evtrelay", "a b"}, "\"a b\""},
      {{"evtrelay", "a\tb"}, "\"a\tb\""},
      {{"evtrelay", ""}, "\"\""},
      {{"evtrelay", "a\\b"}, "a\\b"},  // no quoting needed: kept as it is
      {{"evtrelay", "say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"evtrelay", "a\\\"b"}, "\"a\\\\\\\"b\""},  // backslash before a quote doubled
      {{"evtrelay", "C:\\dir with blank\\"},
       "\"C:\\dir with blank\\\\\""},              // before the closing quote
      {{"evtrelay", "a\\\\b c"}, "\"a\\\\b c\""},  // inside, not before a quote: as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::commandLineOf(static_cast<int>(c.argv.size()), c.argv.data()), c.line)
        << c.argv.back();
  }
}

TEST(HostMachineState, AnExplicitChoiceOutranksThePrefixUntilCleared) {
  test::MachinePrefix prefix;
  EXPECT_EQ(host::machineStateDirectory(), prefix.path());

  const std::filesystem::path chosen = prefix.path() / "chosen";
  host::setMachineStateDirectory(chosen);
  EXPECT_EQ(host::machineStateDirectory(), chosen);
  EXPECT_TRUE(std::filesystem::is_directory(chosen));  // created on use

  // A relative choice is taken against the current directory of the moment.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(prefix.path());
  host::setMachineStateDirectory("relative");
  std::filesystem::current_path(before);
  EXPECT_EQ(host::machineStateDirectory(), prefix.path() / "relative");

  host::setMachineStateDirectory({});
  EXPECT_EQ(host::machineStateDirectory(), prefix.path());
}

}  // namespace
}  // namespace tessel
