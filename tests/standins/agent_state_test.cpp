// The agent stand-in's state file: every item survives its text form, and
// a damaged line is refused with its line number instead of being guessed.
#include <gtest/gtest.h>

#include "standins/aolagent/agent_state.h"

namespace {

using tessel::aolagent::AgentState;
using tessel::aolagent::fromText;
using tessel::aolagent::StateFormatError;
using tessel::aolagent::toText;

// The state is pushed to awkward values (a negative status, blank-padded and empty names, a
// non-ASCII name, a colon and blank in the address, the largest 16-bit port, the largest 32-bit
// unsigned value, failures with and without a status), so each must come back exactly from toText
// followed by fromText; the default-constructed state must round-trip the same way.
TEST(AgentStateText, EveryItemSurvivesTheTextForm) {
  AgentState state = tessel::aolagent::defaultAgentState();
  state.stateStatus = -7;
  state.identities[3] = "  0x7fff ";
  state.events.push_back({-5, "  Spaced  name  ", false, true, true});
  state.events.push_back({6, "", true, false, false});
  state.controlFunctions.push_back({9, "Ünïcode", true});
  state.address = "host name:with colon";
  state.port = 65535;
  state.watchdogExtra = 4294967295u;
  state.failures["GetRetry"] = {std::nullopt, static_cast<std::int32_t>(0x80004005)};
  state.failures["SetEnabled"] = {5, 0};
  EXPECT_EQ(fromText(toText(state)), state);
  EXPECT_EQ(fromText(toText(AgentState{})), AgentState{});
}

TEST(AgentStateText, DamagedLinesAreRefusedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"enabled=1\nnonsense\n", "line 2: no '='"},
      {"colour=blue\n", "line 1: unknown key 'colour'"},
      {"enabled=2\n", "line 1: expected a flag"},
      {"retry-count=1 2\n", "line 1: expected a space"},
      {"retry-count=1 2 3 4\n", "line 1: expected the end of the line"},
      {"destination=70000 host\n", "line 1: expected a number"},
      {"event=x 1 0 0 Name\n", "line 1: expected a number"},
      {"fail=Explode status=1\n", "line 1: expected an agent operation"},
      {"fail=GetRetry hr=xyz\n", "line 1: expected a number"},
      {"fail=GetRetry later\n", "line 1: expected status=<decimal> or hr=<hex>"},
  };
  for (const Case& c : cases) {
    try {
      fromText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const StateFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.text << " gave " << error.what();
    }
  }
}

// The text form keeps one item per line, so a name holding a line break is refused by toText with
// the same error type instead of being written.
TEST(AgentStateText, ALineBreakInsideANameIsNeverWritten) {
  AgentState state;
  state.events.push_back({1, "two\nlines", true, false, false});
  EXPECT_THROW(toText(state), StateFormatError);
}

}  // namespace
