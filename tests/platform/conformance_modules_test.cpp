// Conformance of modules: the program's own name, libraries loaded by
// Windows-style paths, their exports and resources, and FormatMessageA.  The
// same assertions hold on the host layer and on Windows (under Wine).  The
// fixture library "tessel_fixture" lies beside the test program
// (tessel_fixture.dll on Windows, tessel_fixture.so on the host) and carries
// a message table whose identifiers 100 to 102 read "Fixture %1%n".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/wine.h"

namespace {

std::string programPath() {
  char buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, length);
}

std::string programDirectory() {
  const std::string path = programPath();
  return path.substr(0, path.find_last_of('\\'));
}

TEST(ConformanceModules, ProgramNameIsAFullWindowsPath) {
  SetLastError(0xdeadbeef);
  const std::string path = programPath();
  EXPECT_EQ(GetLastError(), 0u);  // success clears the last error
  ASSERT_GE(path.size(), 4u);
  EXPECT_EQ(path[1], ':');
  EXPECT_EQ(path[2], '\\');
  EXPECT_EQ(path.find('/'), std::string::npos);
  EXPECT_NE(path.find("platform_conformance"), std::string::npos);

  // Truncated: the platform fills the buffer and returns its size.  Whether
  // the last character is a NUL differs (Windows 7 and later write one,
  // Wine does not), so only the characters before it are checked.
  std::vector<char> small(8, 'x');
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small.data(), 8), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small.data(), 7), path.substr(0, 7));
}

TEST(ConformanceModules, LibrariesLoadByWindowsPathsAndShareOneModule) {
  const std::string directory = programDirectory();
  const std::string names[] = {
      directory + "\\tessel_fixture.dll",
      directory + "\\\\tessel_fixture.dll",  // a doubled separator
      directory + "\\TESSEL_FIXTURE.DLL",
      directory + "\\tessel_fixture",  // ".dll" added
      "tessel_fixture.dll",            // beside the program
  };
  HMODULE first = LoadLibraryA(names[0].c_str());
  ASSERT_NE(first, nullptr) << names[0] << " error " << GetLastError();
  for (const std::string& name : names) {
    HMODULE again = LoadLibraryA(name.c_str());
    EXPECT_EQ(again, first) << name;
    if (again != nullptr) {
      EXPECT_TRUE(FreeLibrary(again));
    }
  }
  EXPECT_EQ(GetModuleHandleA("tessel_fixture.dll"), first);

  using Answer = int (*)();
  const auto answer = reinterpret_cast<Answer>(
      reinterpret_cast<void*>(GetProcAddress(first, "tesselFixtureAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(first, "noSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  char buffer[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(first, buffer, MAX_PATH), 0u);
  std::string loaded = buffer;
  for (char& c : loaded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::string expected = directory + "\\tessel_fixture.";
  for (char& c : expected) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  EXPECT_EQ(loaded.rfind(expected, 0), 0u) << buffer;

  // An address inside a module names the module: the library's export and
  // this program's own code.
  const DWORD fromAddress =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE holder = nullptr;
  EXPECT_TRUE(GetModuleHandleExA(fromAddress, reinterpret_cast<LPCSTR>(answer), &holder));
  EXPECT_EQ(holder, first);
  holder = nullptr;
  EXPECT_TRUE(
      GetModuleHandleExA(fromAddress, reinterpret_cast<LPCSTR>(&programDirectory), &holder));
  EXPECT_EQ(holder, GetModuleHandleA(nullptr));

  EXPECT_TRUE(FreeLibrary(first));
}

TEST(ConformanceModules, MissingLibrariesReportModNotFound) {
  const std::string missing[] = {
      programDirectory() + "\\no_such_module.dll",
      "no_such_module.dll",
      "Z:\\no\\such\\folder\\no_such_module.dll",
  };
  for (const std::string& name : missing) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
}

// The fixture's message table, found in the loaded library and in its file
// loaded as data only.
TEST(ConformanceModules, MessageTablesFormatWithInserts) {
  const std::string path = programDirectory() + "\\tessel_fixture.dll";
  HMODULE modules[] = {LoadLibraryA(path.c_str()),
                       LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  for (HMODULE module : modules) {
    ASSERT_NE(module, nullptr);
    HRSRC table = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MESSAGETABLE);
    ASSERT_NE(table, nullptr);
    // One block (4 + 12 bytes) and three entries of 20 bytes each: length,
    // flags, 12 characters, their NUL and padding to four bytes.
    EXPECT_EQ(SizeofResource(module, table), 16u + 3 * 20u);
    SetLastError(0);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(2), RT_MESSAGETABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(99)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>("one")};
    char buffer[64];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, 101, 0,
                       buffer, sizeof buffer, reinterpret_cast<va_list*>(inserts));
    EXPECT_EQ(std::string(buffer, length), "Fixture one\r\n");
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
                             103, 0, buffer, sizeof buffer, reinterpret_cast<va_list*>(inserts)),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module,
                            100, 0, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer, length), "Fixture %1\r\n");
    EXPECT_TRUE(FreeLibrary(module));
  }
}

// The program and the in-process fixture library carry no resources at
// all, which both calls report alike.
TEST(ConformanceModules, ModuleWithoutResourcesReportsResourceDataNotFound) {
  const std::string path = programDirectory() + "\\tessel_inproc_fixture.dll";
  HMODULE modules[] = {GetModuleHandleA(nullptr), LoadLibraryA(path.c_str()),
                       LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  for (HMODULE module : modules) {
    ASSERT_NE(module, nullptr);
    SetLastError(0);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), RT_MESSAGETABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    char buffer[16];
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, 1,
                             0, buffer, sizeof buffer, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  }
  EXPECT_TRUE(FreeLibrary(modules[1]));
  EXPECT_TRUE(FreeLibrary(modules[2]));
}

TEST(ConformanceModules, FormatMessageEscapesAndInsertsFromAString) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"%1 and %2!d!", "first and 22"},
      {"%2!d! items, %1!7s!|", "22 items,   first|"},
      {"100%% sure%.%!% end", "100% sure.! end"},
      {"line%nnext%ttab%rcr", "line\r\nnext\ttab\rcr"},
      {"stop%0 here", "stop"},
      {"%1!s!2", "first2"},
  };
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>("first"), 22};
  for (const Case& c : cases) {
    char buffer[64] = {};
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.source, 0, 0, buffer,
        sizeof buffer, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    EXPECT_EQ(std::string(buffer, length), c.expected) << c.source;
  }
  char tiny[4];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "longer than four", 0, 0, tiny, sizeof tiny,
                           nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Line breaks, FORMAT_MESSAGE_IGNORE_INSERTS, FORMAT_MESSAGE_MAX_WIDTH_MASK,
// the texts the platform refuses, and inserts that printf alone would get
// wrong.  A row with a null `expected` fails with `error`.
TEST(ConformanceModules, FormatMessageLineBreaksFlagsAndRefusals) {
  constexpr DWORD kErrorNoWorkDone = 235;  // ERROR_NO_WORK_DONE, unnamed in the cross headers
  struct Case {
    const char* label;
    const char* source;
    DWORD flags;
    const char* expected;
    DWORD error;
    const char* wineDivergence;
  };
  const std::string longText(600, 'x');
  const std::string longExpected = "<" + longText + ">";
  const std::string paddedExpected = "< " + longText + ">";
  const Case cases[] = {
      {"bare LF", "a\nb\n", 0, "a\r\nb\r\n", 0, nullptr},
      {"bare CR", "a\rb\r", 0, "a\r\nb\r\n", 0, nullptr},
      {"CR LF kept", "a\r\nb\r\n", 0, "a\r\nb\r\n", 0, nullptr},
      {"LF CR is two breaks", "a\n\rb", 0, "a\r\n\r\nb", 0, nullptr},
      {"%r stays a bare CR", "a%rb", 0, "a\rb", 0, nullptr},
      {"ignoring inserts", "%1 %2!d! %%% %.%! %n%r%t", FORMAT_MESSAGE_IGNORE_INSERTS,
       "%1 %2!d! %%% %.%! \r\n\r\t", 0, nullptr},
      {"ignoring inserts, %0 still ends", "x%0y", FORMAT_MESSAGE_IGNORE_INSERTS, "x", 0, nullptr},
      {"ignoring inserts, bare LF", "a\nb", FORMAT_MESSAGE_IGNORE_INSERTS, "a\r\nb", 0, nullptr},
      {"max width: breaks become spaces", "one\r\ntwo\nthree\rfour%nfive",
       FORMAT_MESSAGE_MAX_WIDTH_MASK, "one two three four\r\nfive", 0, nullptr},
      {"max width keeps %r", "a%rb", FORMAT_MESSAGE_MAX_WIDTH_MASK, "a\rb", 0, nullptr},
      {"max width keeps %t", "a%tb", FORMAT_MESSAGE_MAX_WIDTH_MASK, "a\tb", 0,
       "Wine writes %t as a line break under FORMAT_MESSAGE_MAX_WIDTH_MASK"},
      {"lone % at the end", "100%", 0, nullptr, ERROR_INVALID_PARAMETER, nullptr},
      {"lone % at the end, ignoring inserts", "100%", FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
       ERROR_INVALID_PARAMETER, nullptr},
      {"doubled % at the end", "100%%", 0, "100%", 0, nullptr},
      {"empty text", "", 0, nullptr, kErrorNoWorkDone, nullptr},
      {"nothing before %0", "%0", 0, nullptr, kErrorNoWorkDone, nullptr},
      {"insert longer than 512", "<%3>", 0, longExpected.c_str(), 0, nullptr},
      {"long insert with a width", "<%3!601s!>", 0, paddedExpected.c_str(), 0, nullptr},
      {"wide insert", "%4!ls!|%4!S!|%4!6ws!", 0, "wide|wide|  wide", 0, nullptr},
      {"32-bit and 64-bit integers", "%2!ld!|%5!I64u!|%5!I64x!", 0, "22|1099511627781|10000000005",
       0, nullptr},
  };
  const DWORD_PTR arguments[] = {
      reinterpret_cast<DWORD_PTR>("first"), 22, reinterpret_cast<DWORD_PTR>(longText.c_str()),
      reinterpret_cast<DWORD_PTR>(WIDE("wide")), (DWORD_PTR{1} << 40) + 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.wineDivergence != nullptr && tessel::test::runningUnderWine()) {
      std::printf("known divergence under Wine (%s): %s\n", c.label, c.wineDivergence);
      continue;
    }
    std::vector<char> buffer(1024, '\x5A');
    SetLastError(0xdeadbeef);
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | c.flags,
                       c.source, 0, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    if (c.expected == nullptr) {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_EQ(std::string(buffer.data(), length), c.expected);
      EXPECT_EQ(buffer[length], '\0');
    }
  }
}

}  // namespace

// The fixture's string table: "First" (1), "Über alles<tab>tab" (2),
// "Second block" (17) and 1,100 digits (300), in the loaded library and in
// its file loaded as data only.
TEST(ConformanceModules, LoadStringCopiesCutsAndEndsWithNul) {
  const std::string path = programDirectory() + "\\tessel_fixture.dll";
  HMODULE modules[] = {LoadLibraryA(path.c_str()),
                       LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  struct Case {
    UINT id;
    int size;
    int expectedResult;
    std::string expectedText;
  };
  const Case cases[] = {
      {1, 64, 5, "First"},
      {0x10001, 64, 5, "First"},  // only the low word names the string
      {2, 64, 14,
       "\xDC"
       "ber alles\ttab"},
      {17, 64, 12, "Second block"},
      {1, 3, 2, "Fi"},  // cut to the buffer, with its NUL
      {1, 1, 0, ""},
      {3, 64, 0, ""},         // a number missing in a block that exists
      {40, 64, 0, ""},        // a block that does not exist
      {300, 1024, 1023, ""},  // 1,100 digits, checked below
  };
  for (HMODULE module : modules) {
    ASSERT_NE(module, nullptr);
    for (const Case& c : cases) {
      std::vector<char> buffer(static_cast<std::size_t>(c.size) + 1, '\x5A');
      const int result = LoadStringA(module, c.id, buffer.data(), c.size);
      EXPECT_EQ(result, c.expectedResult) << c.id << " in " << c.size;
      if (c.id == 300) {
        std::string digits;
        for (int i = 0; i < 1023; ++i) digits += static_cast<char>('0' + i % 10);
        EXPECT_EQ(std::string(buffer.data()), digits);
      } else {
        EXPECT_EQ(std::string(buffer.data()), c.expectedText) << c.id << " in " << c.size;
      }
    }
    char untouched[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(LoadStringA(module, 1, untouched, 0), -1);
    EXPECT_EQ(std::string(untouched), "xxx");
    EXPECT_TRUE(FreeLibrary(module));
  }
}
