// The message catalogue for the user's language.  The program runs once per
// locale (tessel_add_locale_test) with LANG naming it, and takes its
// expectations from that locale's row: the module file name that
// cataloguePath ends in, and the caption (message 10401) that loading from
// that path gives, or the error when the stand-ins have no such module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/message_catalog.h"
#include "common/text_conversion.h"
#include "tests/support/machine_prefix.h"

namespace tessel {
namespace {

constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";

struct LanguageRow {
  std::string_view lang;
  const WCHAR* fileName;
  const WCHAR* caption;  // null: "::LoadLibrary() failed."
};

const LanguageRow kRows[] = {
    {"en_US.UTF-8", WIDE("tesselnlven.dll"), WIDE("Tessel Services alert")},
    {"de_DE.UTF-8", WIDE("tesselnlvde.dll"), WIDE("Tessel Services: St\u00F6rungsmeldung")},
    {"zh_CN.UTF-8", WIDE("tesselnlvzh0.dll"), nullptr},
    {"zh_TW.UTF-8", WIDE("tesselnlvzh1.dll"), nullptr},
    {"zh_HK.UTF-8", WIDE(""), nullptr},
    {"nl_NL.UTF-8", WIDE(""), nullptr},
    {"C", WIDE("tesselnlven.dll"), WIDE("Tessel Services alert")},
};

TEST(MessageCatalogLanguage, UserLanguagePicksTheModule) {
  const char* lang = std::getenv("LANG");
  ASSERT_NE(lang, nullptr) << "run with LANG set to one of the table's locales";
  const LanguageRow* row = nullptr;
  for (const LanguageRow& candidate : kRows)
    if (candidate.lang == lang) row = &candidate;
  ASSERT_NE(row, nullptr) << "no row for LANG=" << lang;

  test::MachinePrefix prefix;
  std::string installDirectory = "Z:";
  for (const char c : std::string(TESSEL_TEST_INSTALL_DIR)) installDirectory += c == '/' ? '\\' : c;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "TESSELPATH", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(installDirectory.c_str()),
                 static_cast<DWORD>(installDirectory.size() + 1));
  RegCloseKey(key);

  WideString path;
  MessageCatalog::cataloguePath(path);
  EXPECT_EQ(path, ansiToWide(installDirectory) + WIDE("\\\\ci\\") + row->fileName);
  std::string error;
  WideString caption;
  try {
    caption = MessageCatalog::loadMessage(path, 10401);
  } catch (const std::invalid_argument& failure) {
    error = failure.what();
  }
  if (row->caption != nullptr) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(caption, row->caption);
  } else {
    EXPECT_EQ(error, message::kLoadLibraryFailed);
  }

  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSuiteKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmar");
}

}  // namespace
}  // namespace tessel
