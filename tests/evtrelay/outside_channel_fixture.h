// The fixture of the outside channels (console, SMS, message box, Overseer):
// the intake fixture, the machine's registry values of the outside
// components removed before and after each test, the stand-ins' journals
// emptied, and events with every property the channels read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "evtrelay/event_delivery.h"
#include "tests/evtrelay/evtrelay_fixture.h"
#include "tests/support/machine_keys.h"
#include "tests/support/standin_journals.h"
#include "tests/support/windows_files.h"

#ifndef TESSEL_TEST_INSTALL_DIR
#error "TESSEL_TEST_INSTALL_DIR names the stand-ins' install directory"
#endif
#ifndef TESSEL_STANDIN_VARIANTS_DIR
#error "TESSEL_STANDIN_VARIANTS_DIR names the folder of the stand-ins' variants"
#endif

namespace tessel::evtrelay::testing {

// Events whose Severity is text, with the other properties the channels
// read.
inline constexpr char kChannelClassesMof[] = R"mof(
class Test_ChannelTextEvent : __ExtrinsicEvent
{
  string Identifier;
  string Description;
  string Severity;
  datetime TimeStamp;
  string EventCategory;
  string TargetObjectPath;
};
)mof";

// A Severity: none (unset), a 16-bit number, or text.
using Severity = std::variant<std::monostate, SHORT, const char*>;

class OutsideChannelTest : public EvtrelayTest {
 protected:
  void SetUp() override {
    EvtrelayTest::SetUp();
    auto error = manager_.compileMof(kChannelClassesMof, "channel_test.mof");
    ASSERT_FALSE(error) << error->text();
    test::resetStandins();
  }

  void TearDown() override {
    EvtrelayTest::TearDown();
    test::resetStandins();
    std::error_code ignored;
    if (!beyondAscii_.empty()) std::filesystem::remove_all(beyondAscii_, ignored);
  }

  // Points TESSELPATH at the built test install directory (its "ci" holds
  // the stand-ins), or at the folder of a variant ("no-process-event",
  // "no-init-map", "not-loadable").
  void installAt(const std::string& variant = {}) {
    keys_.setInstallDirectory(tessel::test::windowsFormOf(
        variant.empty() ? std::filesystem::path(TESSEL_TEST_INSTALL_DIR)
                        : std::filesystem::path(TESSEL_STANDIN_VARIANTS_DIR) / variant));
  }

  // A copy of the built install directory's modules `modules` (file names
  // as built) in a folder named with a letter beyond ASCII, "Tessel Ü",
  // named in TESSELPATH; removed when the test ends.
  void installBeyondAscii(const std::vector<std::string>& modules) {
    beyondAscii_ =
        std::filesystem::path(TESSEL_TEST_INSTALL_DIR).parent_path() /
        std::filesystem::u8path("Tessel \xC3\x9C-" + std::to_string(GetCurrentProcessId()));
    std::error_code ignored;
    std::filesystem::remove_all(beyondAscii_, ignored);
    std::filesystem::create_directories(beyondAscii_ / "ci");
    for (const std::string& module : modules) {
      std::filesystem::copy_file(std::filesystem::path(TESSEL_TEST_INSTALL_DIR) / "ci" / module,
                                 beyondAscii_ / "ci" / module);
    }
    keys_.setInstallDirectory(tessel::test::windowsFormOf(beyondAscii_));
  }

  // An event of `className` with the given properties; a null text leaves
  // its property unset.
  ComPtr<IWbemClassObject> fullEvent(const char* className, Severity severity,
                                     const char* description, const char* identifier = "X1",
                                     const char* timeStamp = "20021231235900.000000+060",
                                     const char* category = "Fan", const char* target = "T1") {
    ComPtr<IWbemClassObject> instance = spawn(className);
    if (const SHORT* number = std::get_if<SHORT>(&severity))
      put(instance.get(), "Severity", cim::Value::fromI2(*number));
    if (const char* const* text = std::get_if<const char*>(&severity))
      put(instance.get(), "Severity", cim::Value::fromString(utf8ToWide(*text)));
    const std::pair<const char*, const char*> texts[] = {{"Description", description},
                                                         {"Identifier", identifier},
                                                         {"TimeStamp", timeStamp},
                                                         {"EventCategory", category},
                                                         {"TargetObjectPath", target}};
    for (const auto& [name, value] : texts) {
      if (value != nullptr) put(instance.get(), name, cim::Value::fromString(utf8ToWide(value)));
    }
    return instance;
  }

  EventDelivery delivery(IWbemClassObject* event, const char* consumerName) {
    return EventDelivery{services_, consumer(consumerName), ComPtr<IWbemClassObject>(event)};
  }

  test::MachineKeys keys_;
  std::filesystem::path beyondAscii_;
};

}  // namespace tessel::evtrelay::testing
