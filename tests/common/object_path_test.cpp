/*
 * Checks how ObjectPath reads text into server, namespace, class and a KeyMap, and how it writes,
 * escapes and compares paths. The table test parses each row and then either checks every part and
 * the rewritten text or expects invalid_argument with a given message. The other tests cover case
 * rules and ordering, setters that keep the old value on failure, the global locale's part in name
 * checks, and KeyMap storage that must survive growth, aliasing, copying and moving.
 */
#include "common/object_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"

namespace tessel {
namespace {

struct PathCase {
  std::string text;
  std::string server;
  std::string nameSpace;
  std::string modelClass;
  std::vector<std::pair<std::string, std::string>> keys;  // in map order
  std::string written;
  const char* error;  // expected invalid-argument text, or null
};

TEST(ObjectPath, ParsesAndWritesTable) {
  // The rows show the rules. Keys come back sorted by name and are written quoted. A namespace is
  // written only after a server, and an empty one still gets its backslash. Without a server, a
  // namespace makes the class invalid. Names that differ only in case keep the first. A comma
  // inside quotes does not split keys. Doubled leading backslashes collapse. Empty text gives an
  // empty path.
  const std::vector<PathCase> cases = {
      {R"(\\srv\root\cimv2:Win32_Foo.Name="a",Id="7")",
       "srv",
       R"(root\cimv2)",
       "Win32_Foo",
       {{"Id", "7"}, {"Name", "a"}},
       R"(\\srv\root\cimv2:Win32_Foo.Id="7",Name="a")",
       nullptr},
      {R"(root\cimv2:Win32_Foo)", "", "", "", {}, "", message::kInvalidModelClass},
      {"Win32_Foo", "", "", "Win32_Foo", {}, "Win32_Foo", nullptr},
      {R"(\\srv:Win32_Foo)", "srv", "", "Win32_Foo", {}, R"(\\srv\:Win32_Foo)", nullptr},
      {"__EventFilter", "", "", "", {}, "", message::kInvalidModelClass},
      {"C.Id=7", "", "", "C", {{"Id", "7"}}, R"(C.Id="7")", nullptr},
      {"C.Flag", "", "", "C", {{"Flag", ""}}, "C.Flag", nullptr},
      // A bare key (empty value) before another key reads back as written.
      {R"(C.Id,Name="a")", "", "", "C", {{"Id", ""}, {"Name", "a"}}, R"(C.Id,Name="a")", nullptr},
      {R"(C.Name="x",NAME="y")", "", "", "C", {{"Name", "x"}}, R"(C.Name="x")", nullptr},
      {R"(C.A="1,2",B="3")",
       "",
       "",
       "C",
       {{"A", "1,2"}, {"B", "3"}},
       R"(C.A="1,2",B="3")",
       nullptr},
      {R"(C.1x="a")", "", "", "C", {}, "", message::kIllegalPropertyName},
      {R"(\\srv\root\ci-mv2:C)", "", "", "", {}, "", message::kInvalidNamespacePath},
      {R"(\\srv\root\cimv2\sub:C)",
       "srv",
       R"(root\cimv2\sub)",
       "C",
       {},
       R"(\\srv\root\cimv2\sub:C)",
       nullptr},
      {R"(\\srv\\root\:C)", "srv", R"(\root\)", "C", {}, R"(\\srv\\root\:C)", nullptr},
      // Escaped: the first "=" comes before the first backslash, which comes
      // before the first quote, so each backslash keeps the next character.
      {R"(C.K=a\"b\\c)", "", "", "C", {{"K", R"(a"b\c)"}}, R"(C.K="a"b\c")", nullptr},
      {R"(\\\\srv\\root:C)", "srv", "root", "C", {}, R"(\\srv\root:C)", nullptr},
      {"", "", "", "", {}, "", nullptr},
      {"C\xC4", "", "", "", {}, "", message::kInvalidModelClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.error != nullptr) {
      try {
        ObjectPath path(c.text);
        ADD_FAILURE() << "parsed as " << path.toText();
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), c.error);
      }
      continue;
    }
    const ObjectPath path(c.text);
    EXPECT_EQ(path.server(), c.server);
    EXPECT_EQ(path.nameSpace(), c.nameSpace);
    EXPECT_EQ(path.modelClass(), c.modelClass);
    // ASSERT ends the whole test, not just this row, and keeps the at(i) call below within range.
    ASSERT_EQ(path.keys().count(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const auto [name, value] = path.keys().at(i);
      EXPECT_EQ(name, c.keys[i].first);
      EXPECT_EQ(value, c.keys[i].second);
    }
    EXPECT_EQ(path.toText(), c.written);
  }
}

TEST(ObjectPath, LoneQuoteValueIsOutOfRange) {
  // A lone opening quote as a value raises out_of_range, not invalid_argument.
  EXPECT_THROW(ObjectPath(R"(C.K=")"), std::out_of_range);
}

// Every part and every key value compares without regard to case, and the order of keys in the
// text does not matter. Other results order by text, with "Ab" before "Abc" as a prefix.
TEST(ObjectPath, ComparesWithoutRegardToCase) {
  const ObjectPath a(R"(\\SRV\Root\CIMV2:Win32_Foo.Name="ABC",Id="7")");
  const ObjectPath b(R"(\\srv\root\cimv2:win32_foo.id="7",name="abc")");
  EXPECT_EQ(a.compare(b), 0);
  EXPECT_LT(ObjectPath("A").compare(ObjectPath("B")), 0);
  EXPECT_GT(ObjectPath("C.K=2").compare(ObjectPath("C.K=1")), 0);
  EXPECT_LT(ObjectPath("Ab").compare(ObjectPath("Abc")), 0);
}

TEST(ObjectPath, SettersCheckAndKeepTheOldValue) {
  ObjectPath path("Fan");
  // A leading underscore in the class and a colon inside the namespace are both refused, and the
  // path keeps Fan.
  EXPECT_THROW(path.setModelClass("_Fan"), std::invalid_argument);
  EXPECT_THROW(path.setNamespace(R"(root\c:v)"), std::invalid_argument);
  EXPECT_EQ(path.modelClass(), "Fan");
  path.setNamespace(R"(root\cimv2)");
  EXPECT_EQ(path.toText(), "Fan");  // no server: the namespace is not written
  path.setServer("box");
  EXPECT_EQ(path.toText(), R"(\\box\root\cimv2:Fan)");
  path.clear();
  EXPECT_EQ(path.toText(), "");
}

TEST(ObjectPath, EscapedTextEscapesQuotesAndBackslashesOfValues) {
  ObjectPath path("C");
  path.keys().add("K", R"(a"b\c)");
  // Only the escaped form puts a backslash before each quote and backslash of a value; toText
  // writes values raw.
  EXPECT_EQ(path.toEscapedText(), R"(C.K="a\"b\\c")");
  EXPECT_EQ(path.keys().value("k"), R"(a"b\c)");  // the path itself is unchanged
}

// Names are identifiers as the global locale classifies them: a locale
// whose table counts "$" as a letter lets it lead a class and a key name.
TEST(ObjectPath, NamesFollowTheGlobalLocale) {
  EXPECT_THROW(ObjectPath("$Fan.$Id=1"), std::invalid_argument);
  // Static because ctype<char> keeps a pointer to the table rather than a copy, so the table must
  // outlive the locale.
  static std::ctype_base::mask table[std::ctype<char>::table_size];
  std::copy_n(std::ctype<char>::classic_table(), std::ctype<char>::table_size, table);
  table[static_cast<unsigned char>('$')] |= std::ctype_base::alpha;
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new std::ctype<char>(table)));
  std::string written;
  // Catching here lets the old locale be restored before the check, so a failure cannot leave the
  // changed locale for later tests.
  try {
    written = ObjectPath("$Fan.$Id=1").toText();
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  std::locale::global(previous);
  EXPECT_EQ(written, R"($Fan.$Id="1")");
}

// Duplicates are matched without regard to case and keep the first value. An empty value is
// written as a bare name. A missing name throws kPropertyNotFound, an index equal to count throws
// out_of_range, and removing an absent name does nothing.
TEST(KeyMap, AddValueRemoveAndAt) {
  KeyMap keys;
  keys.add("Name", "a");
  keys.add("NAME", "b");  // kept: the first value stays, no error
  keys.add("Id", "");
  EXPECT_EQ(keys.count(), 2u);
  EXPECT_EQ(keys.value("name"), "a");
  EXPECT_EQ(keys.toText(), R"(Id,Name="a")");
  try {
    keys.value("Missing");
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), message::kPropertyNotFound);
  }
  try {
    keys.at(keys.count());
    FAIL();
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "");
  }
  keys.remove("ID");
  keys.remove("absent");
  EXPECT_EQ(keys.count(), 1u);
  EXPECT_THROW(keys.add("a-b", "x"), std::invalid_argument);
}

// Parts and keys beyond what a path holds without allocating: the text moves
// to the heap and stays whole through removal, copies, moves and a key
// added from the map's own text.
TEST(KeyMap, ManyLongKeysSurviveRemovalCopyAndMove) {
  const std::string longClass = "Class_" + std::string(80, 'c');
  const std::string longServer(70, 's');
  ObjectPath path(R"(\\)" + longServer + R"(\root\cimv2:)" + longClass + R"(.K9="9",K8="8")");
  for (int i = 0; i < 8; ++i) {
    path.keys().add("K" + std::to_string(i), std::string(20, static_cast<char>('a' + i)));
  }
  // Before Copy exists, index 0 holds K0, the lowest of K0 to K9, so this add is ignored. The last
  // index holds K9, whose value is "9".
  path.keys().add(path.keys().nameAt(0), "ignored");                      // kept: same name
  // The value is a reference into the map's own text, which may move as the map grows. The count
  // then goes from 10 keys to 11 with Copy, and back to 10 after K3 is removed; Copy sorts first.
  path.keys().add("Copy", path.keys().valueAt(path.keys().count() - 1));  // its own text
  path.keys().remove("K3");
  const ObjectPath copied = path;
  ObjectPath moved = std::move(path);
  for (const ObjectPath* p : {&copied, static_cast<const ObjectPath*>(&moved)}) {
    EXPECT_EQ(p->server(), longServer);
    EXPECT_EQ(p->modelClass(), longClass);
    const KeyMap& keys = p->keys();
    ASSERT_EQ(keys.count(), 10u);
    EXPECT_EQ(keys.nameAt(0), "Copy");
    EXPECT_EQ(keys.valueAt(0), "9");
    EXPECT_EQ(keys.value("k2"), std::string(20, 'c'));
    EXPECT_EQ(keys.value("K4"), std::string(20, 'e'));
    EXPECT_FALSE(keys.find("K3"));
    EXPECT_EQ(keys.value("K9"), "9");
    EXPECT_EQ(ObjectPath(p->toText()).compare(*p), 0);
  }
  // Shortening the class must not disturb the long server kept alongside it.
  moved.setModelClass("Short");
  EXPECT_EQ(moved.server(), longServer);
  EXPECT_EQ(moved.modelClass(), "Short");
}

}  // namespace
}  // namespace tessel
