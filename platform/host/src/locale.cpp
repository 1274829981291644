// The user's language, the runtime's locale and wcsftime on the host.
//
// One table holds the user locales the layer knows: the language identifier
// Wine gives each Unix locale name, the English language and country names
// of the runtime's locale name, and the day and month names and the date and
// time pictures that wcsftime writes for %a, %A, %b, %B, %c, %p, %x and %X,
// as the platform's locale data gives them.  The "C" locale has the runtime's
// own English formats.
#include "platform/host/locale.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/nls.h"

namespace {

using Text = const char16_t*;

// Day names start on Sunday, as tm_wday counts.
constexpr Text kEnglishDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                  u"Thursday", u"Friday", u"Saturday"};
constexpr Text kEnglishAbbrevDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
// Month tables run from January to December and are indexed by tm_mon from 0; day tables are
// indexed by tm_wday.
constexpr Text kEnglishMonths[12] = {u"January",   u"February", u"March",    u"April",
                                     u"May",       u"June",     u"July",     u"August",
                                     u"September", u"October",  u"November", u"December"};
constexpr Text kEnglishAbbrevMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
// Shared by en_GB and en_AU; it differs from the US abbreviations only in September.
constexpr Text kBritishAbbrevMonths[12] = {u"Jan", u"Feb", u"Mar",  u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sept", u"Oct", u"Nov", u"Dec"};

constexpr Text kGermanDays[7] = {u"Sonntag",    u"Montag",  u"Dienstag", u"Mittwoch",
                                 u"Donnerstag", u"Freitag", u"Samstag"};
constexpr Text kGermanAbbrevDays[7] = {u"So.", u"Mo.", u"Di.", u"Mi.", u"Do.", u"Fr.", u"Sa."};
constexpr Text kGermanMonths[12] = {u"Januar",    u"Februar", u"März",     u"April",
                                    u"Mai",       u"Juni",    u"Juli",     u"August",
                                    u"September", u"Oktober", u"November", u"Dezember"};
constexpr Text kGermanAbbrevMonths[12] = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                                          u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
// de_AT pairs these months with the German day names; only January differs from the German months.
constexpr Text kAustrianMonths[12] = {u"Jänner",    u"Februar", u"März",     u"April",
                                      u"Mai",       u"Juni",    u"Juli",     u"August",
                                      u"September", u"Oktober", u"November", u"Dezember"};
constexpr Text kAustrianAbbrevMonths[12] = {u"Jän", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                                            u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};

constexpr Text kDutchDays[7] = {u"zondag",    u"maandag", u"dinsdag", u"woensdag",
                                u"donderdag", u"vrijdag", u"zaterdag"};
constexpr Text kDutchAbbrevDays[7] = {u"zo", u"ma", u"di", u"wo", u"do", u"vr", u"za"};
constexpr Text kDutchMonths[12] = {u"januari",   u"februari", u"maart",    u"april",
                                   u"mei",       u"juni",     u"juli",     u"augustus",
                                   u"september", u"oktober",  u"november", u"december"};
constexpr Text kDutchAbbrevMonths[12] = {u"jan", u"feb", u"mrt", u"apr", u"mei", u"jun",
                                         u"jul", u"aug", u"sep", u"okt", u"nov", u"dec"};

constexpr Text kFrenchDays[7] = {u"dimanche", u"lundi",    u"mardi", u"mercredi",
                                 u"jeudi",    u"vendredi", u"samedi"};
constexpr Text kFrenchAbbrevDays[7] = {u"dim.", u"lun.", u"mar.", u"mer.",
                                       u"jeu.", u"ven.", u"sam."};
constexpr Text kFrenchMonths[12] = {u"janvier",   u"février", u"mars",     u"avril",
                                    u"mai",       u"juin",    u"juillet",  u"août",
                                    u"septembre", u"octobre", u"novembre", u"décembre"};
constexpr Text kFrenchAbbrevMonths[12] = {u"janv.", u"févr.", u"mars",  u"avr.", u"mai",  u"juin",
                                          u"juil.", u"août",  u"sept.", u"oct.", u"nov.", u"déc."};
// Used only by fr_CA; it differs from the French abbreviations only in July.
constexpr Text kCanadianFrenchAbbrevMonths[12] = {u"janv.", u"févr.", u"mars",   u"avr.",
                                                  u"mai",   u"juin",  u"juill.", u"août",
                                                  u"sept.", u"oct.",  u"nov.",   u"déc."};

constexpr Text kSpanishDays[7] = {u"domingo", u"lunes",   u"martes", u"miércoles",
                                  u"jueves",  u"viernes", u"sábado"};
constexpr Text kSpanishAbbrevDays[7] = {u"dom", u"lun", u"mar", u"mié", u"jue", u"vie", u"sáb"};
constexpr Text kSpanishMonths[12] = {u"enero",      u"febrero", u"marzo",     u"abril",
                                     u"mayo",       u"junio",   u"julio",     u"agosto",
                                     u"septiembre", u"octubre", u"noviembre", u"diciembre"};
constexpr Text kSpanishAbbrevMonths[12] = {u"ene", u"feb", u"mar",  u"abr", u"may", u"jun",
                                           u"jul", u"ago", u"sept", u"oct", u"nov", u"dic"};

constexpr Text kItalianDays[7] = {u"domenica", u"lunedì",  u"martedì", u"mercoledì",
                                  u"giovedì",  u"venerdì", u"sabato"};
constexpr Text kItalianAbbrevDays[7] = {u"dom", u"lun", u"mar", u"mer", u"gio", u"ven", u"sab"};
constexpr Text kItalianMonths[12] = {u"gennaio",   u"febbraio", u"marzo",    u"aprile",
                                     u"maggio",    u"giugno",   u"luglio",   u"agosto",
                                     u"settembre", u"ottobre",  u"novembre", u"dicembre"};
constexpr Text kItalianAbbrevMonths[12] = {u"gen", u"feb", u"mar", u"apr", u"mag", u"giu",
                                           u"lug", u"ago", u"set", u"ott", u"nov", u"dic"};

constexpr Text kJapaneseDays[7] = {u"日曜日", u"月曜日", u"火曜日", u"水曜日",
                                   u"木曜日", u"金曜日", u"土曜日"};
// The Japanese and Chinese locales take kNumberedMonths for their abbreviated months, and Japanese
// for its full months too.
constexpr Text kJapaneseAbbrevDays[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
// Japanese and Chinese months by number: "1月" to "12月".
constexpr Text kNumberedMonths[12] = {u"1月", u"2月", u"3月", u"4月",  u"5月",  u"6月",
                                      u"7月", u"8月", u"9月", u"10月", u"11月", u"12月"};

constexpr Text kKoreanDays[7] = {u"일요일", u"월요일", u"화요일", u"수요일",
                                 u"목요일", u"금요일", u"토요일"};
constexpr Text kKoreanAbbrevDays[7] = {u"일", u"월", u"화", u"수", u"목", u"금", u"토"};
constexpr Text kKoreanMonths[12] = {u"1월", u"2월", u"3월", u"4월",  u"5월",  u"6월",
                                    u"7월", u"8월", u"9월", u"10월", u"11월", u"12월"};

constexpr Text kChineseDays[7] = {u"星期日", u"星期一", u"星期二", u"星期三",
                                  u"星期四", u"星期五", u"星期六"};
// Simplified and Traditional Chinese share kChineseDays for full day names and differ only in
// these abbreviated forms.
constexpr Text kSimplifiedAbbrevDays[7] = {u"周日", u"周一", u"周二", u"周三",
                                           u"周四", u"周五", u"周六"};
constexpr Text kTraditionalAbbrevDays[7] = {u"週日", u"週一", u"週二", u"週三",
                                            u"週四", u"週五", u"週六"};
// Only zh_CN and zh_SG use these as full month names.
constexpr Text kSimplifiedMonths[12] = {u"一月", u"二月", u"三月", u"四月", u"五月",   u"六月",
                                        u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};

// What wcsftime writes in one locale.  The pictures use the platform's
// letters: d dd ddd dddd, M MM MMM MMMM, y yy yyyy, h hh H HH, m mm, s ss,
// t tt, and 'quoted text'.
struct TimeLocale {
  // Day tables must hold 7 names and month tables 12, because name() indexes them by those counts.
  const Text* days;
  const Text* abbrevDays;
  const Text* months;
  const Text* abbrevMonths;
  // shortDate serves %x and %c, longDate serves their # forms, and time serves %X and the second
  // half of %c.
  Text shortDate;
  Text longDate;
  Text time;
  // The designators are also cut to their first character for a lone t in a picture.
  Text am;
  Text pm;
};

struct UserLocale {
  std::string_view name;  // the Unix locale name without code set or modifier
  // The identifier that GetUserDefaultLangID returns.
  LANGID id;
  // language and country make the runtime name: "German" and "Germany" give "German_Germany."
  // followed by the ANSI code page.
  Text language;  // the runtime locale name's parts, in English
  Text country;
  TimeLocale time;
};

// Used whenever the "C" locale is selected, which is the state before any _wsetlocale call. Unlike
// en_US, it writes zero-padded two-digit years and a 24-hour time.
constexpr TimeLocale kCTime = {
    kEnglishDays, kEnglishAbbrevDays,     kEnglishMonths, kEnglishAbbrevMonths,
    u"MM/dd/yy",  u"dddd, MMMM dd, yyyy", u"HH:mm:ss",    u"AM",
    u"PM"};

// The first locale of a language is its primary country, which a bare
// language code ("de") takes; the first of all is the default.
constexpr UserLocale kUserLocales[] = {
    {"en_US",
     0x0409,
     u"English",
     u"United States",
     {kEnglishDays, kEnglishAbbrevDays, kEnglishMonths, kEnglishAbbrevMonths, u"M/d/yyyy",
      u"dddd, MMMM d, yyyy", u"h:mm:ss tt", u"AM", u"PM"}},
    {"en_GB",
     0x0809,
     u"English",
     u"United Kingdom",
     {kEnglishDays, kEnglishAbbrevDays, kEnglishMonths, kBritishAbbrevMonths, u"dd/MM/yyyy",
      u"dddd, d MMMM yyyy", u"HH:mm:ss", u"am", u"pm"}},
    {"en_AU",
     0x0C09,
     u"English",
     u"Australia",
     {kEnglishDays, kEnglishAbbrevDays, kEnglishMonths, kBritishAbbrevMonths, u"dd/MM/yyyy",
      u"dddd, d MMMM yyyy", u"h:mm:ss tt", u"am", u"pm"}},
    {"en_CA",
     0x1009,
     u"English",
     u"Canada",
     {kEnglishDays, kEnglishAbbrevDays, kEnglishMonths, kEnglishAbbrevMonths, u"M/d/yyyy",
      u"dddd, MMMM d, yyyy", u"h:mm:ss tt", u"a.m.", u"p.m."}},
    {"de_DE",
     0x0407,
     u"German",
     u"Germany",
     {kGermanDays, kGermanAbbrevDays, kGermanMonths, kGermanAbbrevMonths, u"d.M.yyyy",
      u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"de_AT",
     0x0C07,
     u"German",
     u"Austria",
     {kGermanDays, kGermanAbbrevDays, kAustrianMonths, kAustrianAbbrevMonths, u"d.M.yyyy",
      u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"de_CH",
     0x0807,
     u"German",
     u"Switzerland",
     {kGermanDays, kGermanAbbrevDays, kGermanMonths, kGermanAbbrevMonths, u"d.M.yyyy",
      u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"nl_NL",
     0x0413,
     u"Dutch",
     u"Netherlands",
     {kDutchDays, kDutchAbbrevDays, kDutchMonths, kDutchAbbrevMonths, u"d-M-yyyy",
      u"dddd d MMMM yyyy", u"HH:mm:ss", u"a.m.", u"p.m."}},
    {"nl_BE",
     0x0813,
     u"Dutch",
     u"Belgium",
     {kDutchDays, kDutchAbbrevDays, kDutchMonths, kDutchAbbrevMonths, u"d/M/yyyy",
      u"dddd d MMMM yyyy", u"HH:mm:ss", u"a.m.", u"p.m."}},
    {"fr_FR",
     0x040C,
     u"French",
     u"France",
     {kFrenchDays, kFrenchAbbrevDays, kFrenchMonths, kFrenchAbbrevMonths, u"dd/MM/yyyy",
      u"dddd d MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"fr_BE",
     0x080C,
     u"French",
     u"Belgium",
     {kFrenchDays, kFrenchAbbrevDays, kFrenchMonths, kFrenchAbbrevMonths, u"dd/MM/yyyy",
      u"dddd d MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"fr_CA",
     0x0C0C,
     u"French",
     u"Canada",
     {kFrenchDays, kFrenchAbbrevDays, kFrenchMonths, kCanadianFrenchAbbrevMonths, u"yyyy-MM-dd",
      u"dddd d MMMM yyyy", u"HH 'h' mm 'min' ss 's'", u"a.m.", u"p.m."}},
    {"fr_CH",
     0x100C,
     u"French",
     u"Switzerland",
     {kFrenchDays, kFrenchAbbrevDays, kFrenchMonths, kFrenchAbbrevMonths, u"dd.MM.yyyy",
      u"dddd, d MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    // Spain's identifier is the modern sort's (0x0C0A), not the traditional
    // one's (0x040A).  The runtime keeps a locale's texts in its ANSI code
    // page, where the narrow no-break space of the designators "a. m." and
    // "p. m." becomes "?".
    {"es_ES",
     0x0C0A,
     u"Spanish",
     u"Spain",
     {kSpanishDays, kSpanishAbbrevDays, kSpanishMonths, kSpanishAbbrevMonths, u"d/M/yyyy",
      u"dddd, d 'de' MMMM 'de' yyyy", u"H:mm:ss", u"a.?m.", u"p.?m."}},
    {"es_MX",
     0x080A,
     u"Spanish",
     u"Mexico",
     {kSpanishDays, kSpanishAbbrevDays, kSpanishMonths, kSpanishAbbrevMonths, u"d/M/yyyy",
      u"dddd, d 'de' MMMM 'de' yyyy", u"HH:mm:ss", u"a.?m.", u"p.?m."}},
    {"it_IT",
     0x0410,
     u"Italian",
     u"Italy",
     {kItalianDays, kItalianAbbrevDays, kItalianMonths, kItalianAbbrevMonths, u"d/M/yyyy",
      u"dddd d MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"it_CH",
     0x0810,
     u"Italian",
     u"Switzerland",
     {kItalianDays, kItalianAbbrevDays, kItalianMonths, kItalianAbbrevMonths, u"d/M/yyyy",
      u"dddd, d MMMM yyyy", u"HH:mm:ss", u"AM", u"PM"}},
    {"ja_JP",
     0x0411,
     u"Japanese",
     u"Japan",
     {kJapaneseDays, kJapaneseAbbrevDays, kNumberedMonths, kNumberedMonths, u"yyyy/M/d",
      u"yyyy年M月d日dddd", u"H:mm:ss", u"午前", u"午後"}},
    {"ko_KR",
     0x0412,
     u"Korean",
     u"Korea",
     {kKoreanDays, kKoreanAbbrevDays, kKoreanMonths, kKoreanMonths, u"yyyy. M. d.",
      u"yyyy년 M월 d일 dddd", u"tt h:mm:ss", u"AM", u"PM"}},
    {"zh_CN",
     0x0804,
     u"Chinese (Simplified)",
     u"China",
     {kChineseDays, kSimplifiedAbbrevDays, kSimplifiedMonths, kNumberedMonths, u"yyyy/M/d",
      u"yyyy年M月d日dddd", u"HH:mm:ss", u"上午", u"下午"}},
    {"zh_TW",
     0x0404,
     u"Chinese (Traditional)",
     u"Taiwan",
     {kChineseDays, kTraditionalAbbrevDays, kNumberedMonths, kNumberedMonths, u"yyyy/M/d",
      u"yyyy年M月d日 dddd", u"tth:mm:ss", u"上午", u"下午"}},
    {"zh_HK",
     0x0C04,
     u"Chinese (Traditional)",
     u"Hong Kong SAR China",
     {kChineseDays, kTraditionalAbbrevDays, kNumberedMonths, kNumberedMonths, u"d/M/yyyy",
      u"yyyy年M月d日dddd", u"tth:mm:ss", u"上午", u"下午"}},
    {"zh_SG",
     0x1004,
     u"Chinese (Simplified)",
     u"Singapore",
     {kChineseDays, kSimplifiedAbbrevDays, kSimplifiedMonths, kNumberedMonths, u"yyyy年M月d日",
      u"yyyy年M月d日dddd", u"tth:mm:ss", u"上午", u"下午"}},
};

// The locale that the environment names: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, without its code set and modifier.
std::string_view environmentLocaleName() {
  // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty variable counts as unset. For
  // example, LANG=de_AT.UTF-8@euro gives "de_AT".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      const std::string_view name = value;
      // When there is neither '.' nor '@', find_first_of gives npos and substr keeps the whole
      // value.
      return name.substr(0, name.find_first_of(".@"));
    }
  }
  // An empty name matches no entry and no language, since every table name has a language part, so
  // it falls back to the first entry.
  return {};
}

// The part before '_', or the whole name when there is none: "fr_CA" gives "fr", and "fr" gives
// "fr".
std::string_view languageOf(std::string_view name) {
  return name.substr(0, name.find('_'));
}

// The user locale of `name`: the exact entry, else the primary country of
// its language, else the default.
const UserLocale& userLocaleOf(std::string_view name) {
  const UserLocale* sameLanguage = nullptr;
  for (const UserLocale& locale : kUserLocales) {
    // An exact name returns at once, even when an earlier entry shares its language.
    if (locale.name == name) return locale;
    // Only the first entry of the language is kept, the primary country by the table's order. So
    // "de_LU" gives de_DE, and a language absent from the table gives en_US.
    if (sameLanguage == nullptr && languageOf(locale.name) == languageOf(name)) {
      sameLanguage = &locale;
    }
  }
  return sameLanguage != nullptr ? *sameLanguage : kUserLocales[0];
}

struct User {
  const UserLocale* locale;
  std::u16string runtimeName;  // "German_Germany.1252"
};

// Read once, at the first call, as the platform reads it at process start.
User& user() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static User state = [] {
    const UserLocale& locale = userLocaleOf(environmentLocaleName());
    // The suffix is whatever GetACP returns, written in decimal.
    const std::string codePage = std::to_string(GetACP());
    // runtimeName must not change after this, because _wsetlocale hands out a pointer into it.
    std::u16string name = std::u16string(locale.language) + u"_" + locale.country + u".";
    name.append(codePage.begin(), codePage.end());
    return User{&locale, std::move(name)};
  }();
  return state;
}

// The platform reads the user's language at process start; so does the
// layer, before main, whatever the program changes in its environment later.
[[maybe_unused]] const User& gUserAtStart = user();

// A mutable array, because _wsetlocale returns a non-const pointer to it.
char16_t gCName[] = u"C";
// False until _wsetlocale selects the user locale. wcsftime reads it once per call to choose
// between kCTime and the user's table.
std::atomic<bool> gUserLocaleSelected{false};

// Inclusive at both ends.
bool inRange(int value, int low, int high) {
  return value >= low && value <= high;
}

// Writes one time as a locale's directives and pictures say.  Each writer
// returns false for a field out of the range that the platform accepts.
class TimeWriter {
 public:
  // Keeps references to both arguments, so the writer must not outlive them; wcsftime uses it only
  // as a local.
  TimeWriter(const TimeLocale& locale, const std::tm& time) : locale_(locale), time_(time) {}

  const std::u16string& text() const { return text_; }
  void literal(char16_t c) { text_.push_back(c); }

  // One directive letter after "%", with or without the flag #.
  bool directive(char16_t letter, bool alternate) {
    const std::tm& t = time_;
    // Each case checks only the fields it prints. For example, %H with tm_hour 24 fails, while %Y
    // ignores tm_hour.
    switch (letter) {
      case u'a':
        return name(locale_.abbrevDays, t.tm_wday, 7);
      case u'A':
        return name(locale_.days, t.tm_wday, 7);
      case u'b':
        return name(locale_.abbrevMonths, t.tm_mon, 12);
      case u'B':
        return name(locale_.months, t.tm_mon, 12);
      case u'c':
        // %c writes the date picture, one space, then the time picture, and takes the long date
        // with #. With en_US and 13:05:09, the time half is "1:05:09 PM".
        if (!picture(alternate ? locale_.longDate : locale_.shortDate)) return false;
        literal(u' ');
        return picture(locale_.time);
      case u'x':
        return picture(alternate ? locale_.longDate : locale_.shortDate);
      case u'X':
        return picture(locale_.time);
      case u'd':
        return inRange(t.tm_mday, 1, 31) && number(t.tm_mday, 2, alternate);
      case u'H':
        return inRange(t.tm_hour, 0, 23) && number(t.tm_hour, 2, alternate);
      case u'I':
        // twelveHour maps hour 0 and hour 12 to 12, and hour 13 to 1.
        return inRange(t.tm_hour, 0, 23) && number(twelveHour(), 2, alternate);
      case u'j':
        // tm_yday counts from 0, so day 0 prints as "001".
        return inRange(t.tm_yday, 0, 365) && number(t.tm_yday + 1, 3, alternate);
      case u'm':
        return inRange(t.tm_mon, 0, 11) && number(t.tm_mon + 1, 2, alternate);
      case u'M':
        return inRange(t.tm_min, 0, 59) && number(t.tm_min, 2, alternate);
      case u'p':
        // %p always writes the whole designator; the 2 only means "not one letter".
        return designator(2);
      case u'S':
        return inRange(t.tm_sec, 0, 59) && number(t.tm_sec, 2, alternate);
      case u'U':
      case u'W': {
        if (!inRange(t.tm_wday, 0, 6) || !inRange(t.tm_yday, 0, 365)) return false;
        // weekday becomes the number of days since the week's first day, Sunday for %U and Monday
        // for %W. For %W with tm_yday 0 on a Sunday, weekday is 6 and (0+7-6)/7 is 0, so days
        // before the first Monday fall in week 0.
        const int weekday = letter == u'U' ? t.tm_wday : (t.tm_wday + 6) % 7;
        return number((t.tm_yday + 7 - weekday) / 7, 2, alternate);
      }
      case u'w':
        return inRange(t.tm_wday, 0, 6) && number(t.tm_wday, 1, alternate);
      case u'y':
        // %y rejects years before 1900 (tm_year below 0); %Y accepts years 0 through 9999.
        return inRange(t.tm_year, 0, 8099) && number(t.tm_year % 100, 2, alternate);
      case u'Y':
        return inRange(t.tm_year, -1900, 8099) && number(t.tm_year + 1900, 4, alternate);
      case u'%':
        literal(u'%');
        return true;
      // Every other letter, the E and O modifiers and %n among them, fails the whole call.
      default:
        return false;
    }
  }

  // A date or time picture of the locale.
  bool picture(std::u16string_view picture) {
    const std::tm& t = time_;
    for (std::size_t i = 0; i < picture.size();) {
      const char16_t letter = picture[i];
      // Quoted text is copied without its quotes, and an unclosed quote runs to the end of the
      // picture. For example, "HH 'h' mm" at 13:05 writes "13 h 05", and '' writes nothing.
      if (letter == u'\'') {
        const std::size_t end = std::min(picture.find(u'\'', i + 1), picture.size());
        text_.append(picture.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      // A run of one repeated letter is one field, so "dddd" is the full day name and "dd" a
      // zero-padded day.
      std::size_t run = 1;
      while (i + run < picture.size() && picture[i + run] == letter) ++run;
      i += run;
      // A run of two or more pads to two digits and a single letter does not: "d" writes 5 and
      // "dd" writes 05. Longer runs of h, H, m or s still pad only to two.
      const int width = run >= 2 ? 2 : 1;
      bool valid = true;
      switch (letter) {
        case u'd':
          valid = run >= 4   ? name(locale_.days, t.tm_wday, 7)
                  : run == 3 ? name(locale_.abbrevDays, t.tm_wday, 7)
                             : inRange(t.tm_mday, 1, 31) && number(t.tm_mday, width, false);
          break;
        case u'M':
          valid = run >= 4   ? name(locale_.months, t.tm_mon, 12)
                  : run == 3 ? name(locale_.abbrevMonths, t.tm_mon, 12)
                             : inRange(t.tm_mon, 0, 11) && number(t.tm_mon + 1, width, false);
          break;
        case u'y':
          // With tm_year 105, "y" writes 5, "yy" writes 05, and "yyy" or longer writes 2005.
          valid = run >= 3 ? inRange(t.tm_year, -1900, 8099) && number(t.tm_year + 1900, 4, false)
                           : inRange(t.tm_year, 0, 8099) && number(t.tm_year % 100, width, false);
          break;
        case u'h':
          valid = inRange(t.tm_hour, 0, 23) && number(twelveHour(), width, false);
          break;
        case u'H':
          valid = inRange(t.tm_hour, 0, 23) && number(t.tm_hour, width, false);
          break;
        case u'm':
          valid = inRange(t.tm_min, 0, 59) && number(t.tm_min, width, false);
          break;
        case u's':
          valid = inRange(t.tm_sec, 0, 59) && number(t.tm_sec, width, false);
          break;
        // A lone t writes the designator's first character; tt or longer writes the whole
        // designator.
        case u't':
          valid = designator(run);
          break;
        // Any other character, punctuation and unused letters alike, is copied as often as it
        // repeats; "年" in a picture is copied as is.
        default:
          text_.append(run, letter);
      }
      if (!valid) return false;
    }
    return true;
  }

 private:
  // An index out of range fails instead of reading past the table, so tm_mon 12 fails %B.
  bool name(const Text* names, int index, int count) {
    if (!inRange(index, 0, count - 1)) return false;
    text_.append(names[index]);
    return true;
  }

  // `value` in decimal with at least `width` digits; with the flag #
  // without leading zeros.
  bool number(int value, int width, bool noLeadingZeros) {
    // "%0*d" pads with zeros to the width, while width 1 gives plain digits: 7 with width 2 gives
    // "07", and with # gives "7".
    char digits[16];
    const int length =
        std::snprintf(digits, sizeof digits, "%0*d", noLeadingZeros ? 1 : width, value);
    // Each ASCII digit is widened to one UTF-16 unit.
    text_.append(digits, digits + length);
    return true;
  }

  // AM or PM; one letter of it for the picture letter t alone.
  bool designator(std::size_t letters) {
    if (!inRange(time_.tm_hour, 0, 23)) return false;
    // Hours 0 to 11 take am, and hours 12 to 23 take pm.
    const std::u16string_view text = time_.tm_hour < 12 ? locale_.am : locale_.pm;
    // substr takes one UTF-16 unit: "AM" gives "A", and "午前" gives "午".
    text_.append(letters == 1 ? text.substr(0, 1) : text);
    return true;
  }

  int twelveHour() const { return time_.tm_hour % 12 == 0 ? 12 : time_.tm_hour % 12; }

  const TimeLocale& locale_;
  const std::tm& time_;
  // Collects the whole output; its size is checked against the caller's buffer only at the end.
  std::u16string text_;
};

}  // namespace

// The locale chosen at start, whatever _wsetlocale has selected since.
extern "C" LANGID GetUserDefaultLangID() {
  return user().locale->id;
}

extern "C" WCHAR* _wsetlocale(int category, const WCHAR* locale) {
  // Any other category returns null and leaves the selection unchanged. A null locale only queries
  // the current one.
  if (category != LC_ALL) return nullptr;
  bool userLocale = gUserLocaleSelected.load();
  if (locale != nullptr) {
    const std::u16string_view name = locale;
    // Only "C", "" and ".ACP" are accepted, and the last two both select the user locale. Any
    // other name returns null and leaves the selection as it was.
    if (name == u"C") {
      userLocale = false;
    } else if (name.empty() || name == u".ACP") {
      userLocale = true;
    } else {
      return nullptr;
    }
    gUserLocaleSelected.store(userLocale);
  }
  // Both results point to storage that lasts for the whole process.
  return userLocale ? user().runtimeName.data() : gCName;
}

std::size_t wcsftime(WCHAR* out, std::size_t max, const WCHAR* format, const std::tm* time) {
  // Every failure returns 0, leaves an empty string in `out` when max allows one, and sets errno.
  const auto fail = [&](int error) {
    if (out != nullptr && max > 0) out[0] = u'\0';
    errno = error;
    return std::size_t{0};
  };
  if (out == nullptr || format == nullptr || time == nullptr) return fail(EINVAL);
  // The locale is chosen once, so the whole call formats with one table even if another thread
  // calls _wsetlocale meanwhile.
  TimeWriter writer(gUserLocaleSelected.load() ? user().locale->time : kCTime, *time);
  for (const WCHAR* p = format; *p != u'\0'; ++p) {
    if (*p != u'%') {
      writer.literal(*p);
      continue;
    }
    // '#' is the only flag recognised. For example, "%#d" with tm_mday 5 writes "5", while "%d"
    // writes "05".
    const bool alternate = p[1] == u'#';
    if (alternate) ++p;
    // A trailing '%' or '%#', an unknown directive or a field out of range fails the whole call
    // with EINVAL.
    if (p[1] == u'\0' || !writer.directive(p[1], alternate)) return fail(EINVAL);
    ++p;
  }
  const std::u16string& text = writer.text();
  // max counts the terminating NUL, so a 10-unit text needs max of at least 11; otherwise the call
  // fails with ERANGE.
  if (text.size() >= max) return fail(ERANGE);
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  return text.size();
}
