// The object manager's own object-path reader.
#include "cim/object_path.h"

#include <gtest/gtest.h>

#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

// An expected reading of a path; for cases with ok false the other fields stay defaulted and are
// never compared.
struct PathCase {
  const char* text;
  bool ok;
  const char* server = "";
  const char* ns = "";
  const char* className = "";
  const char* keys = "";  // name=value|... with q for quoted values, "@" for a singleton
};

// Renders keys in their order as name=value joined by '|', with q before a quoted value, so
// Name="a",Id=7 becomes Name=qa|Id=7; a singleton renders as @ alone.
std::string describeKeys(const ParsedPath& path) {
  if (path.singleton) return "@";
  std::string keys;
  for (const PathKey& key : path.keys) {
    if (!keys.empty()) keys += '|';
    keys += wideToUtf8(key.name) + "=" + (key.quoted ? "q" : "") + wideToUtf8(key.value);
  }
  return keys;
}

TEST(ObjectPathTest, ReadsThePartsOfAPath) {
  // Forward slashes are read as backslashes; a key without a name yields =qonly; a quoted path
  // inside a value is unescaped once; key names are compared without case, so A and a together are
  // refused as a repeated key.
  const PathCase cases[] = {
      {"\\\\SRV\\root\\cimv2:Win32_Foo.Name=\"a\",Id=7", true, "SRV", "root\\cimv2", "Win32_Foo",
       "Name=qa|Id=7"},
      {"//srv/root/cimv2:Foo", true, "srv", "root\\cimv2", "Foo", ""},
      {"\\\\srv:Foo", true, "srv", "", "Foo", ""},
      {"root\\cimv2:Foo.K=\"x\"", true, "", "root\\cimv2", "Foo", "K=qx"},
      {"Foo=\"only\"", true, "", "", "Foo", "=qonly"},
      {"Foo=@", true, "", "", "Foo", "@"},
      {"__EventFilter.Name=\"f\"", true, "", "", "__EventFilter", "Name=qf"},
      {"Foo.Path=\"\\\\\\\\s\\\\ns:C.K=\\\"v\\\"\"", true, "", "", "Foo",
       "Path=q\\\\s\\ns:C.K=\"v\""},
      {"Foo.A=\"x,y\",B=TRUE", true, "", "", "Foo", "A=qx,y|B=TRUE"},
      {"", false},
      {"Foo.", false},
      {"Foo.A", false},
      {"Foo.A=", false},
      {"Foo.A=\"x\",A=\"y\"", false},  // a key twice
      {"Foo.a=\"x\",A=\"y\"", false},  // names fold
      {"Foo.A=\"x", false},
      {"Foo.A=x y", false},
      {"1Foo", false},
      {"\\\\:Foo", false},
      {"root\\\\cimv2:Foo", false},
      {"Foo=@x", false},
  };
  for (const PathCase& c : cases) {
    const auto path = parseObjectPath(utf8ToWide(c.text));
    ASSERT_EQ(path.has_value(), c.ok) << c.text;
    // A refused path ends its case after the has_value check.
    if (!path) continue;
    EXPECT_EQ(wideToUtf8(path->server), c.server) << c.text;
    EXPECT_EQ(wideToUtf8(path->namespacePath), c.ns) << c.text;
    EXPECT_EQ(wideToUtf8(path->className), c.className) << c.text;
    EXPECT_EQ(describeKeys(*path), c.keys) << c.text;
  }
}

}  // namespace
}  // namespace tessel::cim::testing
