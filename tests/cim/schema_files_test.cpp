// The shipped MOF files against each other: the removal file names the root
// of every class family of the suite and every provider registration, so an
// uninstall leaves nothing of the suite in WMI; the providers name their
// hosting model.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cim/internal/mof_parser.h"
#include "common/text_conversion.h"

#ifndef TESSEL_SCHEMA_DIR
#error "TESSEL_SCHEMA_DIR names the folder of the MOF files"
#endif

namespace tessel::cim {
namespace {

// Reads the named file whole, in binary so its bytes reach the parser unchanged, and parses it. A
// syntax error fails the test with file and line and returns an empty list, so the caller goes on
// over nothing instead of stopping.
std::vector<MofStatement> parsedFile(const char* name) {
  std::ifstream in(std::string(TESSEL_SCHEMA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parseMof(text.str());
  if (const auto* error = std::get_if<MofSyntaxError>(&parsed)) {
    ADD_FAILURE() << name << ":" << error->where.line << ": " << error->message;
    return {};
  }
  return std::get<std::vector<MofStatement>>(std::move(parsed));
}

// Converts the value's wide text to UTF-8 so it compares with the std::string literals and set
// entries below.
std::string textOf(const MofValue& value) {
  return wideToUtf8(value.text);
}

// Finds an assignment by exact, case-sensitive name, or returns null when the instance does not
// set that property.
const MofAssignment* assignment(const MofInstance& instance, const std::string& name) {
  for (const MofAssignment& a : instance.assignments) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Builds the expected removal entries from suite.mof and registration.mof, then compares them with
// removal.mof as whole sets, so a stray extra deletion fails as surely as a missing one.
TEST(SchemaFiles, RemovalDeletesEveryClassFamilyAndRegistration) {
  std::set<std::string> defined;
  std::set<std::string> roots;
  for (const MofStatement& statement : parsedFile("suite.mof")) {
    if (const auto* c = std::get_if<MofClass>(&statement)) {
      // A class counts as a root when its superclass is not defined earlier in the file, which
      // includes a class with no superclass. A subclass placed before its superclass would
      // therefore count as a root too.
      if (defined.count(c->superclass) == 0) roots.insert(c->name);
      defined.insert(c->name);
    }
  }
  ASSERT_FALSE(roots.empty());

  std::set<std::string> expectedInstances;
  std::map<std::string, std::string> providerOfAlias;
  for (const MofStatement& statement : parsedFile("registration.mof")) {
    const auto* instance = std::get_if<MofInstance>(&statement);
    if (instance == nullptr) continue;
    // Providers are keyed by name. Any other instance is keyed by the provider it names, whose
    // value is an alias mapped back to the provider's name here. A registration read before its
    // provider maps to an empty name. For example, a registration of class X naming the alias of
    // provider Foo is expected as X.Provider="__Win32Provider.Name=\"Foo\"".
    if (instance->className == "__Win32Provider") {
      const MofAssignment* name = assignment(*instance, "Name");
      const MofAssignment* hosting = assignment(*instance, "HostingModel");
      ASSERT_NE(name, nullptr);
      ASSERT_NE(hosting, nullptr) << textOf(name->value);
      EXPECT_EQ(textOf(hosting->value), "SelfHost") << textOf(name->value);
      providerOfAlias[instance->alias] = textOf(name->value);
      expectedInstances.insert("__Win32Provider.Name=\"" + textOf(name->value) + "\"");
    } else {
      const MofAssignment* provider = assignment(*instance, "Provider");
      ASSERT_NE(provider, nullptr) << instance->className;
      expectedInstances.insert(instance->className + ".Provider=\"__Win32Provider.Name=\\\"" +
                               providerOfAlias[textOf(provider->value)] + "\\\"\"");
    }
  }

  std::set<std::string> deletedClasses;
  std::set<std::string> deletedInstances;
  for (const MofStatement& statement : parsedFile("removal.mof")) {
    const auto* pragma = std::get_if<MofPragma>(&statement);
    if (pragma == nullptr || pragma->name == "namespace") continue;
    ASSERT_EQ(pragma->arguments.size(), 2u) << pragma->name;
    EXPECT_EQ(textOf(pragma->arguments[1]), "NOFAIL") << textOf(pragma->arguments[0]);
    (pragma->name == "deleteclass" ? deletedClasses : deletedInstances)
        .insert(textOf(pragma->arguments[0]));
  }
  EXPECT_EQ(deletedClasses, roots);
  EXPECT_EQ(deletedInstances, expectedInstances);
}

}  // namespace
}  // namespace tessel::cim
