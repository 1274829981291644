// The SMS channel against the smscstat.dll stand-in, which the test puts
// where the SMS client installs it (bin of the Windows directory's SMS
// folder): the message identifier, component and texts, the two calls and
// where the client is looked for.
#include "evtrelay/sms_forwarder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/evtrelay/fake_class_object.h"
#include "tests/evtrelay/outside_channel_fixture.h"

#ifndef TESSEL_STANDIN_SMS_DIR
#error "TESSEL_STANDIN_SMS_DIR names the folder of the built SMS client stand-in"
#endif

namespace tessel::evtrelay {
namespace {

using testing::OutsideChannelTest;
using testing::Severity;

// Builds the client folder from the prefix's Windows directory plus "\ms\sms\core\bin" and turns
// that Windows path into a host file-system path, so the copies below land where the forwarder
// looks for the client.
std::filesystem::path clientFolder() {
  return test::fileSystemPathOf(test::windowsDirectory() + "\\ms\\sms\\core\\bin");
}

class SmsForwarderTest : public OutsideChannelTest {
 protected:
  // Any client left behind by an earlier test is deleted, so each test starts with no client;
  // NoClientNoEventAndTheClientsResult depends on this when it expects -1 before installing one.
  void SetUp() override {
    OutsideChannelTest::SetUp();
    removeClient();
  }
  void TearDown() override {
    // The client is deleted before the base fixture's own teardown, so the next test cannot find
    // it.
    removeClient();
    OutsideChannelTest::TearDown();
  }

  // Installs the client stand-in (or a variant of it) where the SMS client
  // lives.  The old file goes first, so a fresh file is loaded.
  static void installClient(const std::string& variant = {}) {
    // std::filesystem::copy_file with default options throws when the target already exists, so
    // without this removal a second install in one test (as in NoClientNoEventAndTheClientsResult)
    // would fail.
    removeClient();
    // An empty variant takes the normal built client; any other name picks a subfolder of the
    // variants directory, such as "no-create", "no-report" or "not-loadable".
    const std::filesystem::path from =
        variant.empty() ? std::filesystem::path(TESSEL_STANDIN_SMS_DIR)
                        : std::filesystem::path(TESSEL_STANDIN_VARIANTS_DIR) / variant;
    // The folder may not exist yet in a fresh prefix; create_directories succeeds whether or not
    // it is already there.
    std::filesystem::create_directories(clientFolder());
    std::filesystem::copy_file(from / test::moduleFileName("smscstat"),
                               clientFolder() / test::moduleFileName("smscstat"));
  }
  static void removeClient() {
    // The error_code overload keeps a missing file (the usual case in SetUp) from throwing.
    std::error_code ignored;
    std::filesystem::remove(clientFolder() / test::moduleFileName("smscstat"), ignored);
  }

  // A new forwarder is built for each event, so no loaded module or state carries over between
  // calls. The result seen in these tests is 0 when handled, 2 for a null event and -1 when the
  // client cannot be loaded.
  LONG handle(IWbemClassObject* event) {
    SmsForwarder forwarder;
    EXPECT_EQ(forwarder.tag(), "SMS");
    return forwarder.handle(delivery(event, "sms"));
  }

  // Filters the client's journal to one call name, keeping call order, so the Nth record belongs
  // to the Nth event sent.
  static std::vector<journal::Record> creates() {
    return test::standinCalls("smscstat", "CreateSMSStatusMessage");
  }
  static std::vector<journal::Record> reports() {
    return test::standinCalls("smscstat", "ReportSMSStatusMessage");
  }
};

TEST_F(SmsForwarderTest, StatusMessageIsCreatedThenReported) {
  installClient();
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{1}, "Fan 2 slow.").get()), 0);
  const auto journal = test::standinJournal("smscstat");
  // Exactly two records are expected for one event: one create and one report, in that order; the
  // ASSERT also keeps the indexes below in range.
  ASSERT_EQ(journal.size(), 2u);
  const auto& create = journal[0];
  EXPECT_EQ(journal::value(create, "call"), "CreateSMSStatusMessage");
  EXPECT_EQ(journal::value(create, "component"), "Velmar Tessel");
  // Severity 1 gives (1 + 1) << 30 = 0x80000000, laid over the fan class's low bits 0xC382.
  EXPECT_EQ(journal::value(create, "id"), "0x8000C382");
  EXPECT_EQ(journal::value(create, "arg4"), "0");
  EXPECT_EQ(journal::value(create, "t1"), "Fan 2 slow.");
  EXPECT_EQ(journal::value(create, "t2"), "T1");
  EXPECT_EQ(journal::value(create, "extra"), "0");
  const auto& report = journal[1];
  EXPECT_EQ(journal::value(report, "call"), "ReportSMSStatusMessage");
  // The report must carry the same message handle that the create call produced, which shows that
  // Create's result is passed into Report.
  EXPECT_EQ(journal::value(report, "msg"), journal::value(create, "msg"));
  EXPECT_NE(journal::value(report, "msg"), "null");
  EXPECT_EQ(journal::value(report, "component"), "Velmar Tessel");
  EXPECT_EQ(journal::value(report, "arg3"), "0");
  EXPECT_EQ(journal::value(report, "arg4"), "0");
}

TEST_F(SmsForwarderTest, IdentifierCarriesClassAndSeverityBits) {
  installClient();
  struct Case {
    const char* className;
    Severity severity;
    const char* id;
  };
  const Case cases[] = {
      {"VELSYS_FanEvent", SHORT{0}, "0x4000C382"},
      {"VELSYS_FanEvent", SHORT{1}, "0x8000C382"},
      {"VELSYS_FanEvent", SHORT{2}, "0xC000C382"},
      {"VELSYS_FanEvent", SHORT{3}, "0x0000C382"},          // wraps to 00
      {"VELSYS_FanEvent", SHORT{-1}, "0x0000C382"},         // -1 + 1 = 0
      {"VELSYS_FanEvent", std::monostate{}, "0x0000C382"},  // null: no bits
      {"VELSYS_TemperatureEvent", SHORT{2}, "0xC000C364"},
      {"VELSYS_RemoteLoginEvent", SHORT{0}, "0x4000C44A"},
      {"Test_HotSpotEvent", SHORT{0}, "0x4000C364"},
  };
  // Every case must return 0, including the wrapping and null severities; only the identifier
  // differs between them.
  for (const Case& c : cases) EXPECT_EQ(handle(fullEvent(c.className, c.severity, "d").get()), 0);
  std::vector<std::string> ids;
  for (const auto& create : creates()) ids.push_back(journal::value(create, "id"));
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.id);
  // One create per case, in case order. For example, severity 2 gives (2 + 1) << 30 = 0xC0000000,
  // and severity 3 gives 4 << 30, which overflows 32 bits to 0.
  EXPECT_EQ(ids, expected);
  // Each create is followed by a report, so the report count equals the case count.
  EXPECT_EQ(reports().size(), std::size(cases));
}

TEST_F(SmsForwarderTest, TextSeverityConvertsOrGivesNoBits) {
  installClient();
  // The suite's classes declare Severity as a number; an event whose
  // Severity is text comes from a small stand-in object.
  for (const char* severity : {"2", "abc"}) {
    // The object carries the class name and derivation chain a suite event has, so only the type
    // of Severity differs from fullEvent's objects.
    auto fan = testing::makeFake();
    fan->setString("__CLASS", "VELSYS_FanEvent");
    fan->setStrings("__DERIVATION", {"VELSYS_GenericEvent", "__ExtrinsicEvent", "__Event",
                                     "__IndicationRelated", "__SystemClass"});
    fan->setString("Severity", severity);
    EXPECT_EQ(handle(fan.get()), 0);
  }
  const auto calls = creates();
  ASSERT_EQ(calls.size(), 2u);
  // "2" converts to 2 and gives 0xC0000000 in the top bits; "abc" does not convert and gives no
  // bits, the same as a null Severity.
  EXPECT_EQ(journal::value(calls[0], "id"), "0xC000C382");
  EXPECT_EQ(journal::value(calls[1], "id"), "0x0000C382");

  // Outside the family: loaded and freed, nothing sent.
  test::resetStandins();
  EXPECT_EQ(handle(fullEvent("Test_ChannelTextEvent", "2", "d").get()), 0);
  EXPECT_EQ(
      handle(
          fullEvent("Test_OutsideEvent", SHORT{2}, "d", nullptr, nullptr, nullptr, nullptr).get()),
      0);
  // Neither create nor report reached the client for these events, although both calls still
  // returned 0.
  EXPECT_TRUE(test::standinJournal("smscstat").empty());
  // The bits of a text Severity, and an absent or unconvertible one.
  LONG two = 2;
  LONG largest = 2147483647;
  // Text "2" converted to 2 gives (2 + 1) << 30 = 0xC0000000, combined with 50020 (0xC364).
  EXPECT_EQ(SmsForwarder::messageId(2, &two), 0xC000C364u);
  // A null severity pointer adds no bits, so the identifier is the bare 50020.
  EXPECT_EQ(SmsForwarder::messageId(2, nullptr), 50020u);
  EXPECT_EQ(SmsForwarder::messageId(5, &largest), 50050u);  // (2^31) << 30 wraps to 0
}

TEST_F(SmsForwarderTest, TextsTravelAsUtf8) {
  installClient();
  // A 2000-character description checks that a long text reaches the client whole.
  const std::string longText(2000, 'q');
  // The three texts are empty, "ü €" in UTF-8 and the long text.
  for (const char* text : {"", "\xC3\xBC \xE2\x82\xAC", longText.c_str()}) {
    EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, text).get()), 0);
  }
  EXPECT_EQ(
      handle(fullEvent("VELSYS_FanEvent", SHORT{0}, nullptr, "X", nullptr, nullptr, nullptr).get()),
      0);
  const auto calls = creates();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(journal::value(calls[0], "t1"), "");
  // The bytes C3 BC 20 E2 82 AC are exactly the UTF-8 input, so the text reaches the client
  // unchanged rather than converted to an ANSI code page.
  EXPECT_EQ(journal::value(calls[1], "t1_hex"), "C3BC20E282AC");
  EXPECT_EQ(journal::value(calls[2], "t1"), longText);
  EXPECT_EQ(journal::value(calls[3], "t1_hex"), "");  // missing: empty, not null
  EXPECT_EQ(journal::value(calls[3], "t2_hex"), "");
}

TEST_F(SmsForwarderTest, NoClientNoEventAndTheClientsResult) {
  // A null event returns 2. With no client installed (SetUp removed it), the next event returns
  // -1.
  EXPECT_EQ(handle(nullptr), 2);
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), -1);
  installClient();
  // The client is set to return 7 from its calls, yet the forwarder still returns 0, so the
  // client's own result is not passed back.
  test::configureStandin("smscstat", "result=7\n");
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), 0);
  EXPECT_EQ(creates().size(), 1u);
  installClient("not-loadable");
  // A client file that cannot be loaded gives the same -1 as a missing one.
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), -1);
}

TEST_F(SmsForwarderTest, MissingExportLeavesTheOther) {
  installClient("no-create");
  // Without the create export the forwarder still reports, passing a null message, and returns 0.
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), 0);
  EXPECT_TRUE(creates().empty());
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(journal::value(reports()[0], "msg"), "null");

  test::resetStandins();
  installClient("no-report");
  // Without the report export the create still happens and the result is still 0.
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), 0);
  EXPECT_EQ(creates().size(), 1u);
  EXPECT_TRUE(reports().empty());
}

TEST_F(SmsForwarderTest, ClientPlantedInTheCurrentDirectoryIsNotLoaded) {
  const std::filesystem::path planted = prefix_.path() / "planted";
  std::filesystem::create_directories(planted);
  std::filesystem::copy_file(
      std::filesystem::path(TESSEL_STANDIN_SMS_DIR) / test::moduleFileName("smscstat"),
      planted / test::moduleFileName("smscstat"));
  const std::filesystem::path previous = std::filesystem::current_path();
  // Making the planted folder current means a bare module name would be found there by the
  // current-directory search.
  std::filesystem::current_path(planted);
  HMODULE reachable = LoadLibraryA("smscstat.dll");
  // Shows the planted module really is reachable by its bare name, so the -1 below shows that the
  // forwarder looks for it only in the client folder.
  EXPECT_NE(reachable, nullptr) << "the bare name finds the planted client";
  if (reachable != nullptr) FreeLibrary(reachable);
  EXPECT_EQ(handle(fullEvent("VELSYS_FanEvent", SHORT{0}, "d").get()), -1);
  // The EXPECTs above are non-fatal, so this restore always runs; an ASSERT before it would leave
  // the process in the planted folder for later tests.
  std::filesystem::current_path(previous);
  // The planted client recorded no calls, so nothing the forwarder did reached it.
  EXPECT_TRUE(test::standinJournal("smscstat").empty());
}

}  // namespace
}  // namespace tessel::evtrelay
