/*
 * Checks the handler factory's name table. selectedHandlerTag maps a logical consumer's name to a
 * channel tag, ignoring letter case but requiring the whole name. createHandler builds a handler
 * whose tag() equals that mapping, or returns null for a name that does not match.
 */
#include "evtrelay/handler_factory.h"

#include <gtest/gtest.h>

namespace tessel::evtrelay {
namespace {

TEST(HandlerFactoryTest, ConsumerNamesSelectTheirChannelInAnyLetterCase) {
  struct Case {
    const char* name;
    const char* tag;
  };
  // An empty expected tag means no channel is selected. Two pairs of names, one joined by "|",
  // land on one tag each.
  const Case cases[] = {
      {"sms", "SMS"},
      {"SmS", "SMS"},
      {"health", "HEALTH"},
      {"GUI", "GUI"},
      {"log", "LOG"},
      {"Log", "LOG"},
      {"lumen", "LUMEN"},
      {"OVR", "OvR"},
      {"redundantnic", "RedundantNIC"},
      {"RedundantNIC|SwitchOver", "RedundantNIC"},
      {"redundantnic|switchback", "RedundantNIC"},
      {"lease", "LeaseWarranty"},
      {"Warranty", "LeaseWarranty"},
      // Only whole names match.
      {"sms ", ""},
      {" log", ""},
      {"logs", ""},
      {"redundantnic|", ""},
      {"", ""},
  };
  // The quoted name in the failure message makes stray spaces visible.
  for (const Case& c : cases) EXPECT_EQ(selectedHandlerTag(c.name), c.tag) << '"' << c.name << '"';
}

TEST(HandlerFactoryTest, EveryNameInTheTableCreatesItsHandler) {
  const auto log = createHandler("LoG");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->tag(), "LOG");
  // A trailing space is enough to get no handler.
  EXPECT_EQ(createHandler("log "), nullptr);
  for (const char* name :
       {"SMS", "gui", "Lumen", "ovr", "Health", "redundantnic", "RedundantNIC|SwitchOver",
        "redundantnic|switchback", "lease", "WARRANTY"}) {
    const auto handler = createHandler(name);
    ASSERT_NE(handler, nullptr) << name;
    // Ties createHandler to selectedHandlerTag for each listed spelling.
    EXPECT_EQ(handler->tag(), selectedHandlerTag(name)) << name;
  }
}

}  // namespace
}  // namespace tessel::evtrelay
