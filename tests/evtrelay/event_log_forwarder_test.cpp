/*
 * Checks the event-log forwarder by handing it events through the fixture's namespace with a
 * consumer named log, then reading the application log back. Each test first calls handle for
 * every case and checks its status or exception. Only afterwards, and only when not running under
 * Wine, does it compare the log entries, in write order, with the cases that were expected to
 * write. The severity cases keep a list of which cases wrote, so the read-back can pair entries
 * with cases by index. The description cases expect exactly one entry per case.
 */
#include "evtrelay/event_log_forwarder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/evtrelay/evtrelay_fixture.h"

namespace tessel::evtrelay {
namespace {

using testing::EvtrelayTest;

class EventLogForwarderTest : public EvtrelayTest {
 protected:
  // Makes a new forwarder for each call and checks its tag. It then passes the event together with
  // the fixture's namespace and a consumer named log, and returns the status the cases compare
  // against 0.
  LONG handle(IWbemClassObject* event) {
    EventLogForwarder forwarder;
    EXPECT_EQ(forwarder.tag(), "LOG");
    return forwarder.handle(
        EventDelivery{services_, consumer("log"), ComPtr<IWbemClassObject>(event)});
  }
};

TEST_F(EventLogForwarderTest, EntryTypeFollowsSeverityAndIdentifierFollowsClass) {
  struct Case {
    const char* className;
    std::optional<SHORT> severity;  // 16-bit, as the schema declares it
    const char* textSeverity;       // for the class whose Severity is text
    std::optional<WORD> type;       // none: no entry at all
    DWORD identifier;
  };
  // Severity 0, 1 and 2 map to information, warning and error, while 3 and -1 both come out as
  // EVENTLOG_SUCCESS. The fan event class gives identifier 5 and the hot-spot subclass gives 2.
  // Classes outside the family give 0, and a missing Severity counts as 0.
  const Case cases[] = {
      {"VELSYS_FanEvent", 0, nullptr, EVENTLOG_INFORMATION_TYPE, 5},
      {"VELSYS_FanEvent", 1, nullptr, EVENTLOG_WARNING_TYPE, 5},
      {"VELSYS_FanEvent", 2, nullptr, EVENTLOG_ERROR_TYPE, 5},
      {"VELSYS_FanEvent", 3, nullptr, EVENTLOG_SUCCESS, 5},
      {"VELSYS_FanEvent", -1, nullptr, EVENTLOG_SUCCESS, 5},
      {"VELSYS_FanEvent", std::nullopt, nullptr, std::nullopt, 0},  // null: not convertible
      {"Test_HotSpotEvent", 1, nullptr, EVENTLOG_WARNING_TYPE, 2},
      {"Test_OutsideEvent", 2, nullptr, EVENTLOG_ERROR_TYPE, 0},
      {"Test_BareEvent", std::nullopt, nullptr, EVENTLOG_INFORMATION_TYPE, 0},  // missing: 0
      {"Test_TextSeverityEvent", std::nullopt, "2", EVENTLOG_ERROR_TYPE, 0},
      {"Test_TextSeverityEvent", std::nullopt, "high", std::nullopt, 0},
  };
  // Only cases that write are pushed here, in order, so written[i] lines up with the i-th entry
  // read back.
  std::vector<const Case*> written;
  for (const Case& c : cases) {
    // Names the case by its numeric severity, else its text severity, else none. The label is also
    // the event's description, so a read-back mismatch shows which case it was.
    const std::string label = std::string(c.className) + " severity " +
                              (c.severity       ? std::to_string(*c.severity)
                               : c.textSeverity ? c.textSeverity
                                                : "none");
    ComPtr<IWbemClassObject> instance = event(c.className, c.severity, label.c_str());
    // The text-severity class declares Severity as a string, so it is put here rather than through
    // event's 16-bit setter.
    if (c.textSeverity != nullptr) {
      put(instance.get(), "Severity", cim::Value::fromString(utf8ToWide(c.textSeverity)));
    }
    if (c.type) {
      EXPECT_EQ(handle(instance.get()), 0) << label;
      written.push_back(&c);
    } else {
      // A null Severity on the fan class and the text high have no type. For these, handle throws
      // _com_error and writes nothing.
      EXPECT_THROW(handle(instance.get()), _com_error) << label;
    }
  }

  SKIP_READ_BACK_UNDER_WINE();
  const std::vector<test::LogEntry> entries = test::applicationLog();
  // The counts must match before indexing, or the pairing below would step past the end of one
  // vector.
  ASSERT_EQ(entries.size(), written.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].source, "Overseer Agent");
    // strings.at(0) is the description written from label, so a failing line names its case.
    EXPECT_EQ(entries[i].type, *written[i]->type) << entries[i].strings.at(0);
    EXPECT_EQ(entries[i].eventId, written[i]->identifier) << entries[i].strings.at(0);
    EXPECT_EQ(entries[i].category, 0);
    EXPECT_TRUE(entries[i].data.empty());
  }
}

TEST_F(EventLogForwarderTest, DescriptionIsTheOneStringInTheAnsiCodePage) {
  struct Case {
    const char* description;  // UTF-8; null: not set
    std::string written;      // Windows-1252
  };
  // Each description becomes the entry's only string, in the ANSI code page. ASCII passes
  // unchanged, a character the page holds is converted, one it lacks becomes the page's default
  // character, and an unset description writes an empty string.
  const Case cases[] = {
      {"Fan 2 stopped.", "Fan 2 stopped."},
      {"Temp\xC3\xA9rature haute", "Temp\xE9rature haute"},
      {"CPU \xE4\xB8\xAD hot", "CPU ? hot"},  // not in the code page: its default character
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    // Every case uses the fan class at severity 0, so only the description varies from entry to
    // entry.
    EXPECT_EQ(handle(event("VELSYS_FanEvent", 0, c.description).get()), 0);
  }

  SKIP_READ_BACK_UNDER_WINE();
  const std::vector<test::LogEntry> entries = test::applicationLog();
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].strings, std::vector<std::string>{cases[i].written});
  }
}

TEST_F(EventLogForwarderTest, DeliveryWithoutAnEventWritesNothing) {
  EventLogForwarder forwarder;
  // A delivery with no event returns 2, and the log is expected to stay empty.
  EXPECT_EQ(forwarder.handle(EventDelivery{services_, consumer("log"), nullptr}), 2);
  SKIP_READ_BACK_UNDER_WINE();
  EXPECT_TRUE(test::applicationLog().empty());
}

}  // namespace
}  // namespace tessel::evtrelay
