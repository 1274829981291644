// The Overseer channel against the ovrevent.dll stand-in: loading and
// InitMap, the severity code and four texts ProcessEvent receives, its
// result, a raising ProcessEvent, and the mutex around the calls.
#include "evtrelay/overseer_forwarder.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/evtrelay/outside_channel_fixture.h"
#include "tests/support/wine.h"

namespace tessel::evtrelay {
namespace {

using testing::OutsideChannelTest;
using testing::Severity;

class OverseerForwarderTest : public OutsideChannelTest {
 protected:
  // Builds a new forwarder for every event. Loading and InitMap therefore happen once per call,
  // which is why one handle call leaves exactly one InitMap record. The forwarder's own status is
  // returned unchanged.
  LONG handle(IWbemClassObject* event, bool present = true) {
    OverseerForwarder forwarder(present);
    EXPECT_EQ(forwarder.tag(), "OvR");
    return forwarder.handle(delivery(event, "ovr"));
  }

  std::vector<journal::Record> events() { return test::standinCalls("ovrevent", "ProcessEvent"); }
  std::size_t initMaps() { return test::standinCalls("ovrevent", "InitMap").size(); }
};

// With no key the agent is absent, and the key with neither value is still absent. Server alone or
// Agent alone counts as present. removeAll sits between the two so that Agent is checked without
// Server.
TEST_F(OverseerForwarderTest, PresenceIsAgentOrServerUnderTheProductKey) {
  EXPECT_FALSE(OverseerForwarder::overseerInstalled());
  keys_.setOverseer("");
  EXPECT_FALSE(OverseerForwarder::overseerInstalled()) << "the key alone";
  keys_.setOverseer("Server");
  EXPECT_TRUE(OverseerForwarder::overseerInstalled());
  test::MachineKeys::removeAll();
  keys_.setOverseer("Agent");
  EXPECT_TRUE(OverseerForwarder::overseerInstalled());
}

// Severity 2 arrives as code "1". The text is TimeStamp, then two newlines, then Description,
// while category and target are passed through as they are.
TEST_F(OverseerForwarderTest, CodeAndTextsReachProcessEvent) {
  installAt();
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{2}, "Fan 2 failed.").get()), 0);
  const auto calls = events();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(journal::value(calls[0], "code"), "1");
  EXPECT_EQ(journal::value(calls[0], "class"), "VELSYS_FanEvent");
  EXPECT_EQ(journal::value(calls[0], "text"), "20021231235900.000000+060\n\nFan 2 failed.");
  EXPECT_EQ(journal::value(calls[0], "category"), "Fan");
  EXPECT_EQ(journal::value(calls[0], "target"), "T1");
  EXPECT_EQ(journal::value(calls[0], "inside"), "1");
  EXPECT_EQ(initMaps(), 1u);
}

TEST_F(OverseerForwarderTest, SeverityCodeOrNoCall) {
  installAt();
  struct Case {
    const char* className;
    Severity severity;
    const char* code;  // null: raises before any call
  };
  // The table maps 0 to "4", 1 to "3", 2 to "1", and both 3 and -1 to "0". The text "1" converts
  // like the number 1, so it also gives "3". The text "abc" and an unset Severity both raise.
  const Case cases[] = {
      {"VELSYS_FanEvent", SHORT{0}, "4"},
      {"VELSYS_FanEvent", SHORT{1}, "3"},
      {"VELSYS_FanEvent", SHORT{2}, "1"},
      {"VELSYS_FanEvent", SHORT{3}, "0"},
      {"VELSYS_FanEvent", SHORT{-1}, "0"},
      {"Test_ChannelTextEvent", "1", "3"},
      {"Test_ChannelTextEvent", "abc", nullptr},
      {"VELSYS_FanEvent", std::monostate{}, nullptr},  // null
  };
  // Only the cases that reached ProcessEvent add a code, so this list lines up one-to-one with the
  // journal records.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ComPtr<IWbemClassObject> event = fullEvent(c.className, c.severity, "d");
    if (c.code == nullptr) {
      // The raising cases add nothing to expected, and the journal comparison at the end shows
      // that they made no call.
      EXPECT_THROW(handle(event.get()), _com_error) << c.className;
    } else {
      EXPECT_EQ(handle(event.get()), 0);
      expected.push_back(c.code);
    }
  }
  // Absent: converts to 0; EventCategory and TargetObjectPath absent too.
  EXPECT_EQ(
      handle(fullEvent("Test_BareEvent", std::monostate{}, "d", nullptr, nullptr, nullptr, nullptr)
                 .get()),
      0);
  // Appended last, because the Test_BareEvent call is the final journal record inspected below.
  expected.push_back("4");
  std::vector<std::string> got;
  for (const auto& call : events()) got.push_back(journal::value(call, "code"));
  EXPECT_EQ(got, expected);
  // For a class that lacks the properties, the defaults are "Other" and "Unknown". The absent
  // TimeStamp leaves just the separator before "d".
  const auto last = events().back();
  EXPECT_EQ(journal::value(last, "category"), "Other");
  EXPECT_EQ(journal::value(last, "target"), "Unknown");
  EXPECT_EQ(journal::value(last, "text"), "\n\nd");
}

// VELSYS_FanEvent has the properties but leaves them unset here. The result is empty strings,
// unlike the defaults given for Test_BareEvent, whose class lacks them.
TEST_F(OverseerForwarderTest, NullTextsAreEmptyNotOtherOrUnknown) {
  installAt();
  EXPECT_EQ(
      handle(
          fullEvent("VELSYS_FanEvent", SHORT{0}, nullptr, "X1", nullptr, nullptr, nullptr).get()),
      0);
  const auto calls = events();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(journal::value(calls[0], "category"), "");
  EXPECT_EQ(journal::value(calls[0], "target"), "");
  // Null TimeStamp and null Description leave only the two-newline separator.
  EXPECT_EQ(journal::value(calls[0], "text"), "\n\n");
}

// The three descriptions are empty, beyond ASCII and 2000 characters long. The journal gives them
// back as UTF-8 text, which must match the input byte for byte after the stamp.
TEST_F(OverseerForwarderTest, DescriptionTravelsAsUtf16) {
  installAt();
  const std::string longText(2000, 'z');
  for (const char* text : {"", "\xC3\xBC \xE2\x82\xAC", longText.c_str()}) {
    EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, text).get()), 0);
  }
  const auto calls = events();
  ASSERT_EQ(calls.size(), 3u);
  const std::string stamp = "20021231235900.000000+060\n\n";
  EXPECT_EQ(journal::value(calls[0], "text"), stamp);
  EXPECT_EQ(journal::value(calls[1], "text"), stamp + "\xC3\xBC \xE2\x82\xAC");
  EXPECT_EQ(journal::value(calls[2], "text"), stamp + longText);
}

// Each case sets up presence and the install directory from scratch. It checks whether the library
// loaded, how many InitMaps ran, the answer to a null event, and the answer to a real one.
TEST_F(OverseerForwarderTest, LoadingInitMapAndMissingExports) {
  struct Case {
    const char* label;
    bool present;
    const char* variant;  // null: no install directory
    bool loaded;
    std::size_t initMaps;
    LONG status;
  };
  const Case cases[] = {
      {"not installed", false, "", false, 0, -1},
      {"no install directory", true, nullptr, false, 0, -1},
      {"not loadable", true, "not-loadable", false, 0, -1},
      {"no ProcessEvent", true, "no-process-event", true, 1, -1},
      {"no InitMap", true, "no-init-map", true, 0, 0},
  };
  for (const Case& c : cases) {
    // Clears the journals and registry values so that no case sees the previous case's state.
    test::resetStandins();
    test::MachineKeys::removeAll();
    // The empty variant still points at the built install directory. The "not installed" case
    // therefore shows that present=false alone keeps the library unloaded.
    if (c.variant != nullptr) installAt(c.variant);
    {
      // Scoped so that the forwarder is destroyed before the journal is counted.
      OverseerForwarder forwarder(c.present);
      EXPECT_EQ(forwarder.libraryLoaded(), c.loaded) << c.label;
      EXPECT_EQ(initMaps(), c.initMaps) << c.label;
      // A null event answers 2 in every case, whatever the library's state.
      EXPECT_EQ(forwarder.handle(delivery(nullptr, "ovr")), 2) << c.label;
      EXPECT_EQ(
          forwarder.handle(delivery(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get(), "ovr")),
          c.status)
          << c.label;
    }
    // Only a status of 0 means ProcessEvent was really called. In the "no ProcessEvent" case, -1
    // comes with no record.
    EXPECT_EQ(events().size(), c.status == 0 ? 1u : 0u) << c.label;
  }
}

// Even after a successful load and InitMap, a null event is refused with 2 and never reaches
// ProcessEvent.
TEST_F(OverseerForwarderTest, NoEventAnswers2AfterInitMap) {
  installAt();
  OverseerForwarder forwarder(true);
  EXPECT_EQ(initMaps(), 1u);
  EXPECT_EQ(forwarder.handle(delivery(nullptr, "ovr")), 2);
  EXPECT_TRUE(events().empty());
}

TEST_F(OverseerForwarderTest, ResultOrMinusOneWhenItRaises) {
  installAt();
  test::configureStandin("ovrevent", "result=7\n");
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), 7);
  test::configureStandin("ovrevent", "raise=1\n");
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), -1);
  test::configureStandin("ovrevent", "result=0\n");
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), 0)
      << "the next event passes";
  const auto calls = events();
  ASSERT_EQ(calls.size(), 3u);
  // The raising call is still journaled, marked "raised", which is why three records are expected.
  EXPECT_EQ(journal::value(calls[1], "result"), "raised");
}

// Only the ovrevent module is copied into the folder whose name is beyond ASCII, and it must load
// from there.
TEST_F(OverseerForwarderTest, InstallDirectoryBeyondAsciiLoads) {
  installBeyondAscii({test::moduleFileName("ovrevent")});
  OverseerForwarder forwarder(true);
  EXPECT_TRUE(forwarder.libraryLoaded());
}

TEST_F(OverseerForwarderTest, ModulePlantedAtTheRootOfTheCurrentDriveIsNotLoaded) {
  if (!test::runningUnderWine()) {
    GTEST_SKIP() << "the host's current drive is its root /, where a test cannot plant";
  }
#ifdef _WIN32
  const std::filesystem::path planted = "C:\\ci";
  std::filesystem::create_directories(planted);
  const std::string library = test::moduleFileName("ovrevent");
  std::filesystem::copy_file(std::filesystem::path(TESSEL_TEST_INSTALL_DIR) / "ci" / library,
                             planted / library, std::filesystem::copy_options::overwrite_existing);
  // The current directory is restored after the forwarder is gone. The EXPECT before that step is
  // non-fatal, so the restore and cleanup always run.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path("C:\\");
  {
    OverseerForwarder forwarder(true);
    EXPECT_FALSE(forwarder.libraryLoaded());
  }
  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(planted, ignored);
#endif
}

TEST_F(OverseerForwarderTest, ConcurrentCallsNeverOverlapAndARaiseReleasesTheMutex) {
  installAt();
  test::configureStandin("ovrevent", "delay_ms=100\n");
  std::vector<std::thread> threads;
  // Starts at -5 so that a thread that never stored a result stands out.
  std::vector<LONG> results(2, -5);
  for (int i = 0; i < 2; ++i) {
    ComPtr<IWbemClassObject> event = fullEvent("VELSYS_FanEvent", SHORT{0}, "d");
    // The event is captured by value, so its reference lives as long as the thread.
    threads.emplace_back([this, event, i, &results] { results[i] = handle(event.get()); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, (std::vector<LONG>{0, 0}));
  for (const auto& call : events()) EXPECT_EQ(journal::value(call, "inside"), "1");
  EXPECT_EQ(events().size(), 2u);

  // A thread whose call raised stays alive while another thread calls: the
  // mutex must have been released, not left to be abandoned.
  test::resetStandins();
  test::configureStandin("ovrevent", "raise=1\n");
  std::promise<void> raised;
  std::promise<void> otherDone;
  // The raiser thread stays alive, blocked on otherDone, until the other call has finished.
  std::thread raiser([&] {
    EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "raises").get()), -1);
    raised.set_value();
    otherDone.get_future().wait();
  });
  raised.get_future().wait();
  test::configureStandin("ovrevent", "result=0\n");
  auto other = std::async(std::launch::async, [&] {
    return handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "next").get());
  });
  // A 20-second bound keeps a held mutex from hanging the test.
  const bool finished = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Released before the ASSERT so that the raiser can exit and be joined even when the check
  // fails.
  otherDone.set_value();
  raiser.join();
  ASSERT_TRUE(finished) << "the raising call kept the mutex";
  EXPECT_EQ(other.get(), 0);
}

}  // namespace
}  // namespace tessel::evtrelay
