// The message-box channel, once per user locale (LANG picks the
// expectations).  On the host each box is a line of the desktop journal.
// Under Wine without a display MessageBoxW fails at once and the handler
// still returns 0; with one (xvfb-run) a hook on the handling thread reads
// the box and closes it.
#include "evtrelay/message_box_notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/evtrelay/outside_channel_fixture.h"
#include "tests/support/message_box_probe.h"
#include "tests/support/wine.h"

namespace tessel::evtrelay {
namespace {

using testing::OutsideChannelTest;
using testing::Severity;

// LANG only needs to start with "de", e.g. "de_DE.UTF-8". An unset LANG counts as not German.
bool german() {
  const char* lang = std::getenv("LANG");
  return lang != nullptr && std::string(lang).rfind("de", 0) == 0;
}

// The long date and time of 31 December 2002, 23:59:00 in the user's
// locale, as UTF-8.
std::string newYearsEve() {
  return german() ? "Dienstag, 31. Dezember 2002 23:59:00"
                  : "Tuesday, December 31, 2002 11:59:00 PM";
}

// Expected caption when the message catalogue is installed. Without a catalogue the tests expect
// "*".
std::string caption() {
  return german() ? "Tessel Services: St\xC3\xB6rungsmeldung" : "Tessel Services alert";
}

struct Box {
  std::string caption;
  std::string text;
  // Empty on Windows, where the probe reads only caption and text.
  std::string style;  // host only
};

class MessageBoxNotifierTest : public OutsideChannelTest {
 protected:
  // Handles the event on this thread and returns the boxes it showed.
  std::vector<Box> show(IWbemClassObject* event, LONG expected = 0) {
    // Windows reads the boxes through a probe, and only when a display exists. Other builds read
    // the desktop journal written since the previous call.
    std::vector<Box> boxes;
#ifdef _WIN32
    std::unique_ptr<test::MessageBoxProbe> probe;
    if (test::displayAvailable()) probe = std::make_unique<test::MessageBoxProbe>();
#endif
    MessageBoxNotifier notifier;
    EXPECT_EQ(notifier.tag(), "GUI");
    EXPECT_EQ(notifier.handle(delivery(event, "gui")), expected);
#ifdef _WIN32
    // The probe's strings are rebuilt as WideString element by element before converting to UTF-8.
    if (probe) {
      for (const auto& box : probe->boxes()) {
        boxes.push_back({wideToUtf8(WideString(box.caption.begin(), box.caption.end())),
                         wideToUtf8(WideString(box.text.begin(), box.text.end())), ""});
      }
    }
#else
    std::ifstream in(tessel::host::desktopJournalPath());
    std::string line;
    std::size_t index = 0;
    while (std::getline(in, line)) {
      // Skips the lines earlier calls already returned, so each call sees only its own boxes.
      if (index++ < seen_) continue;
      const journal::Record record = journal::parse(line);
      boxes.push_back({journal::value(record, "caption"), journal::value(record, "text"),
                       journal::value(record, "style")});
    }
    // seen_ persists per test, so one test's repeated show calls never count a box twice.
    seen_ = index;
#endif
    return boxes;
  }

  // Whether the boxes this build shows can be read back.
  static bool boxesVisible() {
#ifdef _WIN32
    return test::displayAvailable();
#else
    return true;
#endif
  }

 private:
  std::size_t seen_ = 0;
};

// Used after show, so the handler runs, and its return value is checked, even when nothing can be
// read back.
#define SKIP_UNLESS_BOXES_VISIBLE() \
  if (!boxesVisible()) GTEST_SKIP() << test::kNoDisplay

TEST_F(MessageBoxNotifierTest, TimeBlankLineAndDescriptionUnderTheCatalogueCaption) {
  installAt();
  // The stamps differ only in offset, and both expect one text, showing the local time is used as
  // written.
  for (const char* stamp : {"20021231235900.000000+060", "20021231235900.000000-300"}) {
    const auto boxes =
        show(fullEvent("VELSYS_FanEvent", SHORT{2}, "Fan 2 failed.", "X1", stamp).get());
    SKIP_UNLESS_BOXES_VISIBLE();
    ASSERT_EQ(boxes.size(), 1u) << stamp;
    EXPECT_EQ(boxes[0].text, newYearsEve() + "\n\nFan 2 failed.") << "the offset plays no part";
    EXPECT_EQ(boxes[0].caption, caption());
  }
}

TEST_F(MessageBoxNotifierTest, WhatStandsInForMissingParts) {
  struct Case {
    const char* label;
    const char* stamp;
    const char* description;
    std::string text;
  };
  // "*" stands in for a time that cannot be formed, and an absent Description leaves the text
  // empty after the blank line.
  const Case cases[] = {
      {"year only", "2002", "d", "*\n\nd"},
      {"no time stamp", nullptr, "d", "*\n\nd"},
      {"no Description", "20021231235900.000000+060", nullptr, newYearsEve() + "\n\n"},
      {"exact text", "20021231235900.000000+060", "\xC3\xBC \xE2\x82\xAC\n2",
       newYearsEve() + "\n\n\xC3\xBC \xE2\x82\xAC\n2"},
  };
  for (const Case& c : cases) {
    const auto boxes =
        show(fullEvent("VELSYS_FanEvent", SHORT{0}, c.description, "X1", c.stamp).get());
    // continue instead of skipping, so the remaining cases still exercise the handler.
    if (!boxesVisible()) continue;
    ASSERT_EQ(boxes.size(), 1u) << c.label;
    EXPECT_EQ(boxes[0].text, c.text) << c.label;
    EXPECT_EQ(boxes[0].caption, "*") << "no catalogue installed";
  }
  // 2000 characters must arrive unshortened.
  const std::string longText(2000, 'w');
  const auto boxes = show(fullEvent("VELSYS_FanEvent", SHORT{0}, longText.c_str()).get());
  SKIP_UNLESS_BOXES_VISIBLE();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, newYearsEve() + "\n\n" + longText);
}

TEST_F(MessageBoxNotifierTest, NoEventShowsNothing) {
  // A delivery without an event returns 2 and leaves no box.
  EXPECT_TRUE(show(nullptr, 2).empty());
}

TEST_F(MessageBoxNotifierTest, InstallDirectoryBeyondAsciiGivesTheCaption) {
  // Installs the listed modules in a directory whose path is beyond ASCII, then expects the normal
  // catalogue caption.
  installBeyondAscii({test::moduleFileName("tesselnlven"), test::moduleFileName("tesselnlvde")});
  const auto boxes = show(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get());
  SKIP_UNLESS_BOXES_VISIBLE();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, caption());
}

#ifndef _WIN32
TEST_F(MessageBoxNotifierTest, IconFollowsSeverityOnTheDefaultDesktop) {
  struct Case {
    const char* className;
    Severity severity;
    const char* style;  // null: raises, no box
  };
  // Styles are compared as the hex text the journal records. Severity 3 and -1 share a style, an
  // absent Severity behaves like 0, and a null or non-numeric Severity raises.
  const Case cases[] = {
      {"VELSYS_FanEvent", SHORT{0}, "0x00020040"},
      {"VELSYS_FanEvent", SHORT{1}, "0x00020030"},
      {"VELSYS_FanEvent", SHORT{2}, "0x00020010"},
      {"VELSYS_FanEvent", SHORT{3}, "0x00020000"},
      {"VELSYS_FanEvent", SHORT{-1}, "0x00020000"},
      {"Test_ChannelTextEvent", "1", "0x00020030"},
      {"Test_ChannelTextEvent", "abc", nullptr},
      {"VELSYS_FanEvent", std::monostate{}, nullptr},      // null
      {"Test_BareEvent", std::monostate{}, "0x00020040"},  // absent: 0
  };
  for (const Case& c : cases) {
    const bool bare = std::string(c.className) == "Test_BareEvent";
    ComPtr<IWbemClassObject> event =
        bare ? fullEvent(c.className, c.severity, "d", nullptr, nullptr, nullptr, nullptr)
             : fullEvent(c.className, c.severity, "d");
    if (c.style == nullptr) {
      MessageBoxNotifier notifier;
      EXPECT_THROW(notifier.handle(delivery(event.get(), "gui")), _com_error) << c.className;
      // Reads the journal after the throw to prove nothing was written and to advance seen_ past
      // it.
      EXPECT_TRUE(show(nullptr, 2).empty());
      continue;
    }
    const auto boxes = show(event.get());
    ASSERT_EQ(boxes.size(), 1u) << c.style;
    EXPECT_EQ(boxes[0].style, c.style);
  }
}

TEST_F(MessageBoxNotifierTest, AnOpenBoxBlocksItsThreadUntilClosed) {
  // Keeps host boxes open until released, so handle stays blocked.
  tessel::host::holdMessageBoxes(true);
  ComPtr<IWbemClassObject> event = fullEvent("VELSYS_FanEvent", SHORT{0}, "d");
  auto handled = std::async(std::launch::async, [&] {
    MessageBoxNotifier notifier;
    return notifier.handle(delivery(event.get(), "gui"));
  });
  // Polls every 5 ms for up to about 10 seconds until the box opens.
  for (int i = 0; i < 2000 && tessel::host::openMessageBoxes() == 0; ++i) Sleep(5);
  EXPECT_EQ(tessel::host::openMessageBoxes(), 1u);
  // A zero wait must time out, proving handle has not returned while the box is open.
  EXPECT_EQ(handled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  tessel::host::holdMessageBoxes(false);
  EXPECT_EQ(handled.get(), 0);
}
#else
TEST_F(MessageBoxNotifierTest, WithoutADisplayTheHandlerStillReturnsAtOnce) {
  if (test::displayAvailable()) GTEST_SKIP() << "a display shows the box";
  const auto start = std::chrono::steady_clock::now();
  show(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get());
  // The bound is loose; it only separates an immediate failure from a box waiting for a click.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
#endif

}  // namespace
}  // namespace tessel::evtrelay
