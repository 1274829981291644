// The user's language and locale as the environment names them.  The
// program runs once per locale (tessel_add_locale_test in tests/CMakeLists.txt)
// with LANG set and LC_ALL and LC_MESSAGES empty, and takes its expectations
// from the row of that locale: the language identifier, the name of the
// runtime's locale after _wsetlocale(LC_ALL, ".ACP") and wcsftime's "%#c"
// of 31 December 2002 23:59:00 in it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

struct LocaleRow {
  std::string_view lang;
  LANGID id;
  const WCHAR* runtimeName;
  // Known divergence: the host's ANSI code page is always 1252, so a
  // language whose platform code page differs gets this name there.
  const WCHAR* hostRuntimeName;
  const WCHAR* longDateTime;
};

const LocaleRow kRows[] = {
    {"en_US.UTF-8", 0x0409, WIDE("English_United States.1252"), nullptr,
     WIDE("Tuesday, December 31, 2002 11:59:00 PM")},
    {"de_DE.UTF-8", 0x0407, WIDE("German_Germany.1252"), nullptr,
     WIDE("Dienstag, 31. Dezember 2002 23:59:00")},
    {"nl_NL.UTF-8", 0x0413, WIDE("Dutch_Netherlands.1252"), nullptr,
     WIDE("dinsdag 31 december 2002 23:59:00")},
    {"zh_CN.UTF-8", 0x0804, WIDE("Chinese (Simplified)_China.936"),
     WIDE("Chinese (Simplified)_China.1252"), WIDE("2002年12月31日星期二 23:59:00")},
    {"zh_TW.UTF-8", 0x0404, WIDE("Chinese (Traditional)_Taiwan.950"),
     WIDE("Chinese (Traditional)_Taiwan.1252"), WIDE("2002年12月31日 星期二 下午11:59:00")},
    {"zh_HK.UTF-8", 0x0C04, WIDE("Chinese (Traditional)_Hong Kong SAR China.950"),
     WIDE("Chinese (Traditional)_Hong Kong SAR China.1252"),
     WIDE("2002年12月31日星期二 下午11:59:00")},
    // The "C" locale as the user's gives English (United States).
    {"C", 0x0409, WIDE("English_United States.1252"), nullptr,
     WIDE("Tuesday, December 31, 2002 11:59:00 PM")},
};

TEST(UserLocale, FollowsTheEnvironment) {
  const char* lang = std::getenv("LANG");
  ASSERT_NE(lang, nullptr) << "run with LANG set to one of the table's locales";
  const LocaleRow* row = nullptr;
  for (const auto& candidate : kRows) {
    if (candidate.lang == lang) row = &candidate;
  }
  ASSERT_NE(row, nullptr) << "no row for LANG=" << lang;

  // The language is fixed at process start: changing the environment now
  // changes nothing.
  ASSERT_EQ(_putenv_s("LC_ALL", row->id == 0x0413 ? "de_DE.UTF-8" : "nl_NL.UTF-8"), 0);
  EXPECT_EQ(GetUserDefaultLangID(), row->id);
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), row->id & 0x3FF);

  EXPECT_EQ(WideString(_wsetlocale(LC_ALL, nullptr)), WIDE("C"));  // before any set
#ifdef _WIN32
  const WCHAR* expectedName = row->runtimeName;
#else
  const WCHAR* expectedName =
      row->hostRuntimeName != nullptr ? row->hostRuntimeName : row->runtimeName;
#endif
  const WCHAR* name = _wsetlocale(LC_ALL, WIDE(".ACP"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(WideString(name), expectedName);

  std::tm time{};
  time.tm_year = 102;
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_hour = 23;
  time.tm_min = 59;
  time.tm_wday = 2;
  time.tm_yday = 364;
  WCHAR buffer[128];
  const std::size_t length = wcsftime(buffer, 128, WIDE("%#c"), &time);
  EXPECT_EQ(WideString(buffer, length), row->longDateTime);
}

}  // namespace
