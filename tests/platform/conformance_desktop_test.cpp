// Conformance of MessageBoxW.  On the host the box is a line of the
// desktop's journal and answers IDOK at once (or when held boxes are let
// go); under Wine without a display it fails at once; under Wine with a
// display (xvfb-run) a hook on the calling thread reads the box when its
// dialog starts and closes it with OK.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "standins/common/journal_format.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/message_box_probe.h"
#include "tests/support/wine.h"

namespace {

constexpr UINT kStyle = MB_ICONWARNING | MB_DEFAULT_DESKTOP_ONLY;

#ifndef _WIN32
std::vector<tessel::journal::Record> desktopJournal() {
  std::vector<tessel::journal::Record> records;
  std::ifstream in(tessel::host::desktopJournalPath());
  std::string line;
  while (std::getline(in, line)) records.push_back(tessel::journal::parse(line));
  return records;
}

TEST(ConformanceDesktop, BoxIsJournalledAndAnswersOk) {
  const tessel::test::MachinePrefix prefix;
  EXPECT_EQ(MessageBoxW(nullptr, u"Line one\n\nL\u00FCfter \u20AC", u"Caption", kStyle), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, u"", nullptr, MB_OK), IDOK);
  const auto records = desktopJournal();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(tessel::journal::value(records[0], "owner"), "0x0");
  EXPECT_EQ(tessel::journal::value(records[0], "caption"), "Caption");
  EXPECT_EQ(tessel::journal::value(records[0], "text"),
            "Line one\n\nL\xC3\xBC"
            "fter \xE2\x82\xAC");
  EXPECT_EQ(tessel::journal::value(records[0], "style"), "0x00020030");
  EXPECT_EQ(tessel::journal::value(records[0], "result"), "1");
  EXPECT_EQ(tessel::journal::value(records[1], "caption"), "Error");  // the platform's default
}

TEST(ConformanceDesktop, HeldBoxesBlockTheirCallersUntilLetGo) {
  const tessel::test::MachinePrefix prefix;
  tessel::host::holdMessageBoxes(true);
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&] {
      if (MessageBoxW(nullptr, u"held", u"box", MB_OK) == IDOK) ++answered;
    });
  }
  for (int i = 0; i < 2000 && tessel::host::openMessageBoxes() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(tessel::host::openMessageBoxes(), 2u);
  EXPECT_EQ(answered.load(), 0);
  EXPECT_TRUE(desktopJournal().empty());  // a box is journalled when it closes
  tessel::host::holdMessageBoxes(false);
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answered.load(), 2);
  EXPECT_EQ(tessel::host::openMessageBoxes(), 0u);
  EXPECT_EQ(desktopJournal().size(), 2u);
}
#else
TEST(ConformanceDesktop, BoxWithoutADisplayFailsAtOnceAndWithOneIsShown) {
  if (!tessel::test::runningUnderWine()) GTEST_SKIP() << "a real desktop shows a real box";
  if (!tessel::test::displayAvailable()) {
    SetLastError(0);
    const auto start = std::chrono::steady_clock::now();
    const int result = MessageBoxW(nullptr, L"text", L"caption", kStyle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(result, IDOK);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << result;
    return;
  }
  tessel::test::MessageBoxProbe probe;
  EXPECT_EQ(MessageBoxW(nullptr, L"Line one\n\nLine three", L"The caption", kStyle), IDOK);
  ASSERT_EQ(probe.boxes().size(), 1u);
  EXPECT_EQ(probe.boxes()[0].caption, L"The caption");
  EXPECT_EQ(probe.boxes()[0].text, L"Line one\n\nLine three");
}
#endif

}  // namespace
