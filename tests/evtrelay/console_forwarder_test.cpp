// The console channel against the lumenevent.dll stand-in: what is loaded
// when, the line it receives, and the mutex around its calls.
#include "evtrelay/console_forwarder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/evtrelay/outside_channel_fixture.h"
#include "tests/support/wine.h"

namespace tessel::evtrelay {
namespace {

using testing::OutsideChannelTest;
using testing::Severity;

class ConsoleForwarderTest : public OutsideChannelTest {
 protected:
  LONG handle(IWbemClassObject* event, bool present = true) {
    ConsoleForwarder forwarder(present);
    // Every forwarder must report the tag LUMEN, and this is checked on each use of the helper.
    EXPECT_EQ(forwarder.tag(), "LUMEN");
    return forwarder.handle(delivery(event, "lumen"));
  }

  std::vector<journal::Record> lines() { return test::standinCalls("lumenevent", "ProcessEvent"); }
};

// endpointInstalled is static and reads the machine environment value EPX_DATDIR: false before
// setConsoleEndpoint, true after it, and false again once the value is removed.
TEST_F(ConsoleForwarderTest, EndpointCheckReadsTheMachineEnvironmentValue) {
  EXPECT_FALSE(ConsoleForwarder::endpointInstalled());
  keys_.setConsoleEndpoint();
  EXPECT_TRUE(ConsoleForwarder::endpointInstalled());
  test::removeMachineValue(test::kEnvironmentKey, "EPX_DATDIR");
  EXPECT_FALSE(ConsoleForwarder::endpointInstalled());
}

TEST_F(ConsoleForwarderTest, TheDocumentedLineReachesTheAdapterWhole) {
  installAt();
  ConsoleForwarder forwarder(true);
  EXPECT_TRUE(forwarder.adapterLoaded());
  EXPECT_EQ(forwarder.handle(
                delivery(fullEvent("VELSYS_FanEvent", SHORT{2}, "Fan 2 failed").get(), "lumen")),
            0);
  const auto calls = lines();
  ASSERT_EQ(calls.size(), 1u);
  // Line layout: class;source=TESSEL_SERVICES;msg="description";severity=WORD;origin="X1"; where
  // severity 2 becomes CRITICAL and X1 comes from fullEvent's defaults.
  EXPECT_EQ(journal::value(calls[0], "line"),
            "VELSYS_FanEvent;source=TESSEL_SERVICES;msg=\"Fan 2 "
            "failed\";severity=CRITICAL;origin=\"X1\";");
  EXPECT_EQ(journal::value(calls[0], "inside"), "1");
}

TEST_F(ConsoleForwarderTest, WhatIsLoadedWithoutEndpointLibraryOrExport) {
  struct Case {
    const char* label;
    bool present;
    const char* variant;  // null: no install directory
    bool loaded;
  };
  // An adapter without ProcessEvent still counts as loaded. An unloadable adapter, a missing
  // install directory or an absent endpoint leaves nothing loaded.
  const Case cases[] = {
      {"endpoint absent", false, "", false},
      {"no install directory", true, nullptr, false},
      {"no ProcessEvent", true, "no-process-event", true},
      {"not loadable", true, "not-loadable", false},
  };
  for (const Case& c : cases) {
    // Clears the keys for each case so one case's install does not carry into the next.
    test::MachineKeys::removeAll();
    if (c.variant != nullptr) installAt(c.variant);
    ConsoleForwarder forwarder(c.present);
    EXPECT_EQ(forwarder.adapterLoaded(), c.loaded) << c.label;
    // Without a callable ProcessEvent, a real event answers -1 whether or not the library loaded.
    EXPECT_EQ(
        forwarder.handle(delivery(fullEvent("VELSYS_FanEvent", SHORT{0}, "x").get(), "lumen")), -1)
        << c.label;
    EXPECT_EQ(forwarder.handle(delivery(nullptr, "lumen")), 2) << c.label;
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(ConsoleForwarderTest, NoEventAnswers2WithTheAdapterLoaded) {
  installAt();
  ConsoleForwarder forwarder(true);
  EXPECT_TRUE(forwarder.adapterLoaded());
  EXPECT_EQ(forwarder.handle(delivery(nullptr, "lumen")), 2);
  EXPECT_TRUE(lines().empty());
}

TEST_F(ConsoleForwarderTest, AdapterResultIsTheStatus) {
  installAt();
  test::configureStandin("lumenevent", "result=7\n");
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{1}, "x").get()), 7);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(journal::value(lines()[0], "result"), "7");
}

TEST_F(ConsoleForwarderTest, SeverityWordOrNoLine) {
  installAt();
  struct Case {
    const char* className;
    Severity severity;
    const char* word;  // null: raises, no line
  };
  // Numeric severity 0 to 3 maps to HARMLESS, WARNING, CRITICAL and UNKNOWN, and any other number,
  // such as -1, maps to UNKNOWN. Text severity "1" counts as WARNING. Unparsable or null severity
  // throws _com_error and sends no line.
  const Case cases[] = {
      {"VELSYS_FanEvent", SHORT{0}, "HARMLESS"},
      {"VELSYS_FanEvent", SHORT{1}, "WARNING"},
      {"VELSYS_FanEvent", SHORT{2}, "CRITICAL"},
      {"VELSYS_FanEvent", SHORT{3}, "UNKNOWN"},
      {"VELSYS_FanEvent", SHORT{-1}, "UNKNOWN"},
      {"Test_ChannelTextEvent", "1", "WARNING"},
      {"Test_ChannelTextEvent", "abc", nullptr},
      {"VELSYS_FanEvent", std::monostate{}, nullptr},  // null
  };
  // Holds lines only for the cases that succeed, in order, to compare at the end with everything
  // journaled.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ComPtr<IWbemClassObject> event = fullEvent(c.className, c.severity, "d");
    if (c.word == nullptr) {
      EXPECT_THROW(handle(event.get()), _com_error) << c.className;
    } else {
      EXPECT_EQ(handle(event.get()), 0) << c.word;
      expected.push_back(std::string(c.className) + ";source=TESSEL_SERVICES;msg=\"d\";severity=" +
                         c.word + ";origin=\"X1\";");
    }
  }
  // A class without Severity and Identifier: absent reads as null.
  EXPECT_THROW(
      handle(fullEvent("Test_BareEvent", std::monostate{}, "d", nullptr, nullptr, nullptr, nullptr)
                 .get()),
      _com_error);
  // Missing Description or Identifier (null): no line either.
  EXPECT_THROW(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, nullptr).get()), _com_error);
  EXPECT_THROW(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d", nullptr).get()), _com_error);
  std::vector<std::string> got;
  for (const auto& record : lines()) got.push_back(journal::value(record, "line"));
  EXPECT_EQ(got, expected);
}

TEST_F(ConsoleForwarderTest, DescriptionInTheAnsiCodePageShortenedToFit) {
  installAt();
  const std::string longText(2000, 'a');
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "").get()), 0);
  // The UTF-8 literal holds u-umlaut, a space and the euro sign. line_hex shows the ANSI bytes the
  // adapter got, and line shows the same text in readable form.
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "\xC3\xBC \xE2\x82\xAC").get()), 0);
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, longText.c_str()).get()), 0);
  const auto calls = lines();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(journal::value(calls[0], "line"),
            "VELSYS_FanEvent;source=TESSEL_SERVICES;msg=\"\";severity=HARMLESS;origin=\"X1\";");
  // Windows-1252: u-umlaut FC, euro sign 80.
  EXPECT_NE(journal::value(calls[1], "line_hex").find("FC2080"), std::string::npos);
  EXPECT_NE(journal::value(calls[1], "line").find("msg=\"\xC3\xBC \xE2\x82\xAC\""),
            std::string::npos);
  const std::string shortened = journal::value(calls[2], "line");
  const std::string tail = "\";severity=HARMLESS;origin=\"X1\";";
  // The 2000-character description is cut so the whole line fills kLineBufferSize - 1 bytes,
  // keeping one byte for the terminator, while the closing fields stay intact.
  EXPECT_EQ(shortened.size(), ConsoleForwarder::kLineBufferSize - 1);
  ASSERT_GT(shortened.size(), tail.size());
  EXPECT_EQ(shortened.substr(shortened.size() - tail.size()), tail);
}

TEST(ConsoleLine, ShortensByWholeCharactersAndDropsWhatCannotFit) {
  const WideString surrogatePair = {0xD83D, 0xDE00};  // one character, "?" in the code page
  const std::string frame = "C;source=TESSEL_SERVICES;msg=\"\";severity=HARMLESS;origin=\"\";";
  // Room for one character beyond ASCII: it comes whole, never half of
  // its surrogate pair.
  const std::string one = wideToAnsi(surrogatePair);
  ASSERT_FALSE(one.empty());
  // The budget is the frame plus the terminator plus one converted character. Of two surrogate
  // pairs only the first fits, and it comes out whole.
  EXPECT_EQ(consoleLine(WIDE("C"), surrogatePair + surrogatePair, WIDE(""), 0,
                        frame.size() + 1 + one.size()),
            "C;source=TESSEL_SERVICES;msg=\"" + one + "\";severity=HARMLESS;origin=\"\";");
  // With room for the frame alone, the whole description is dropped.
  EXPECT_EQ(consoleLine(WIDE("C"), WIDE("ab"), WIDE(""), 0, frame.size() + 1), frame);
  // One byte short of frame plus terminator, nothing fits and the result is empty.
  EXPECT_EQ(consoleLine(WIDE("C"), WIDE(""), WIDE(""), 0, frame.size()), "");
}

// Loading must work from an install directory whose path has characters beyond ASCII.
TEST_F(ConsoleForwarderTest, InstallDirectoryBeyondAsciiLoads) {
  installBeyondAscii({test::moduleFileName("lumenevent")});
  ConsoleForwarder forwarder(true);
  EXPECT_TRUE(forwarder.adapterLoaded());
}

TEST_F(ConsoleForwarderTest, ModulePlantedAtTheRootOfTheCurrentDriveIsNotLoaded) {
  if (!test::runningUnderWine()) {
    GTEST_SKIP() << "the host's current drive is its root /, where a test cannot plant";
  }
#ifdef _WIN32
  // Plants a copy of the adapter at \ci on drive C, where a bare rooted path would find it.
  const std::filesystem::path planted = "C:\\ci";
  std::filesystem::create_directories(planted);
  const std::string adapter = test::moduleFileName("lumenevent");
  std::filesystem::copy_file(std::filesystem::path(TESSEL_TEST_INSTALL_DIR) / "ci" / adapter,
                             planted / adapter, std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path("C:\\");
  // Shows that the bare path does reach the planted module from this current drive, so the
  // forwarder's refusal below has meaning.
  HMODULE reachable = LoadLibraryA("\\ci\\lumenevent.dll");
  EXPECT_NE(reachable, nullptr) << "the planted module is where the bare path leads";
  if (reachable != nullptr) FreeLibrary(reachable);
  {
    // With no install directory configured, the forwarder must not load the module found by that
    // rooted path.
    ConsoleForwarder forwarder(true);  // no install directory
    EXPECT_FALSE(forwarder.adapterLoaded());
  }
  // Restores the working directory before cleanup so later tests start where they expect.
  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(planted, ignored);
#endif
}

TEST_F(ConsoleForwarderTest, ConcurrentEventsCallTheAdapterOneAtATime) {
  installAt();
  // Each adapter call takes 100 ms, which widens the window in which two threads could overlap.
  test::configureStandin("lumenevent", "delay_ms=100\n");
  std::vector<std::thread> threads;
  // -5 is a value no handle call is expected to return, so a slot left unassigned shows up in the
  // comparison.
  std::vector<LONG> results(2, -5);
  for (int i = 0; i < 2; ++i) {
    ComPtr<IWbemClassObject> event =
        fullEvent("VELSYS_FanEvent", SHORT{0}, ("event " + std::to_string(i)).c_str());
    // The lambda copies the ComPtr, which keeps each event alive in its thread after the loop's
    // own copy goes away.
    threads.emplace_back([this, event, i, &results] { results[i] = handle(event.get()); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, (std::vector<LONG>{0, 0}));
  const auto calls = lines();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(journal::value(call, "inside"), "1");
    EXPECT_NE(journal::value(call, "line").find("msg=\"event "), std::string::npos);
  }
}

}  // namespace
}  // namespace tessel::evtrelay
