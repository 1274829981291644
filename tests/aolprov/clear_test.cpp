// The method "clear" on an event configuration.
#include <gtest/gtest.h>

#include "tests/aolprov/aolprov_fixture.h"

namespace tessel::aolprov::testing {
namespace {

using Results = std::vector<HRESULT>;
using Strings = std::vector<std::string>;

// Each row clears one event path and checks two things: ReturnValue, which tells whether the event
// is still activated afterwards, and which ClearEvent calls reached the agent.
TEST_F(AolprovTest, ClearAnswersWhetherTheEventIsStillActivated) {
  const struct {
    const char* name;
    const char* path;
    const char* returnValue;
    Strings changes;
  } rows[] = {
      {"cleared",
       "VELSYS_AOLEventConfiguration.Name=\"Heat\",Identifier=2",
       "BOOL:false",
       {"ClearEvent 2"}},
      {"stays activated",
       "VELSYS_AOLEventConfiguration.Name=\"Fan\",Identifier=3",
       "BOOL:true",
       {"ClearEvent 3"}},
      {"not activated",
       "VELSYS_AOLEventConfiguration.Name=\"Case Open\",Identifier=1",
       "BOOL:false",
       {}},
      {"no match", "VELSYS_AOLEventConfiguration.Name=\"Heat\",Identifier=3", "BOOL:false", {}},
      {"no keys", "VELSYS_AOLEventConfiguration", "BOOL:false", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InstalledAgent agent;
    agent.script([](AgentScript& s) {
      // Event 1 is not activated, so no ClearEvent is sent for it. Event 2 is activated and
      // clears, and event 3 is activated but scripted to stay activated. The "no match" row pairs
      // the name Heat with identifier 3, which fits no event, so nothing is sent.
      s.events = {{1, "Case Open", 1, 0}, {2, "Heat", 1, 1}, {3, "Fan", 1, 1, true}};
    });
    auto provider = initialisedProvider();
    // Drops the calls made while the provider initialised, so changes() sees only what Clear sent.
    agent.state().clearCalls();
    HRESULT hr = 0;
    // hr is the call's own return value, checked apart from the status that the sink receives.
    const ComPtr<RecordingSink> sink = exec(*provider, row.path, "Clear", &hr);
    EXPECT_EQ(hr, WBEM_S_NO_ERROR);
    EXPECT_EQ(sink->results(), Results{WBEM_S_NO_ERROR});
    ASSERT_EQ(sink->objects().size(), 1u);
    EXPECT_EQ(shown(sink->objects()[0].get(), "ReturnValue"), row.returnValue);
    EXPECT_EQ(agent.state().changes(), row.changes);
  }
}

TEST_F(AolprovTest, ClearWithoutAReadyAgentIsNotFound) {
  // The first pass has neither the presence key nor the class registered. The second has both, but
  // the agent reports state status 1. Each pass must end in WBEM_E_NOT_FOUND and send no
  // ClearEvent.
  for (const bool installed : {false, true}) {
    InstalledAgent agent(installed, installed);
    agent.script([](AgentScript& s) { s.stateStatus = 1; });
    auto provider = initialisedProvider();
    const ComPtr<RecordingSink> sink =
        exec(*provider, "VELSYS_AOLEventConfiguration.Name=\"Link Lost\",Identifier=7", "clear");
    EXPECT_EQ(sink->results(), Results{wbem(WBEM_E_NOT_FOUND)});
    EXPECT_TRUE(sink->objects().empty());
    EXPECT_TRUE(agent.state().changes().empty());
  }
}

}  // namespace
}  // namespace tessel::aolprov::testing
