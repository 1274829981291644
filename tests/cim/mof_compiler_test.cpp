// The MOF compiler: what it loads, how it reads values, and how it refuses a
// file (with line, column and what was expected, loading nothing of it).
#include "cim/internal/mof_compiler.h"

#include "cim_test_support.h"

#ifndef TESSEL_SCHEMA_DIR
#error "TESSEL_SCHEMA_DIR names the folder of suite.mof and registration.mof"
#endif

namespace tessel::cim::testing {
namespace {

using MofCompilerTest = ManagerTest;

// Where and what a malformed file must be refused with: line and column are 1-based and point at
// the offending token, and message need only appear inside the compiler's message.
struct ErrorCase {
  const char* source;
  int line;
  int column;
  const char* message;  // a part of the message
};

// Each source is compiled on its own; Test_Middle cannot be redefined while Test_Leaf derives from
// it, and an __EventFilter instance has its Query checked at compile time, refused here because
// its select list names Name where '*' is expected at position 8.
TEST_F(MofCompilerTest, RefusesMalformedFilesWithWhereAndWhat) {
  // Worked positions: in "class A { string X };" column 20 is the '}' after X; in the Count =
  // "many" case, 44 characters precede the value, so it starts at column 45; the first source ends
  // with a newline after four lines, so its end is 5:1. Errors about a whole declaration
  // (undefined class or superclass, missing key, abstract class, reserved name, redefinition)
  // point at its first character, 1:1.
  const ErrorCase cases[] = {
      {"class A\n{\n  string X;\n}\n", 5, 1,
       "expected ';' after the class body, found the end of the file"},
      {"class A { strin X; };", 1, 11, "unknown type 'strin'"},
      {"class A { string X };", 1, 20, "expected ';' after the property declaration, found '}'"},
      {"instance of Test_Pair\n{\n  Label = \"abc\n};", 3, 11, "unterminated string literal"},
      {"instance of Test_Pair { Label = \"a\\qb\"; };", 1, 35, "unknown escape sequence \\q"},
      {"/* open\n\n", 1, 1, "unterminated comment"},
      {"class B : Nope { };", 1, 1, "superclass 'Nope' is not defined"},
      {"instance Test_Pair { };", 1, 10, "expected 'of' after 'instance', found 'Test_Pair'"},
      {"instance of Nope { };", 1, 1, "class 'Nope' is not defined"},
      {"instance of Test_Leaf {\n  Name = \"x\";\n  Colour = 3;\n};", 3, 3,
       "class 'Test_Leaf' has no property 'Colour'"},
      {"instance of Test_Leaf { Name = \"x\"; Count = \"many\"; };", 1, 45,
       "a string cannot be stored in 'Count' of type sint32"},
      {"instance of Test_Leaf { Name = \"x\"; Small = 40000; };", 1, 45,
       "out of the range of sint16"},
      {"instance of Test_Leaf { Name = \"x\"; Ratio = 1e999; };", 1, 45,
       "real number 1e999 is out of the range of real64"},
      {"instance of Test_Leaf { Name = \"x\"; Small = 0779; };", 1, 45,
       "digit 8 or 9 in the octal"},
      {"instance of Test_Leaf { Count = 1; };", 1, 1, "gives no value for its key 'Name'"},
      {"instance of Test_Base { Name = \"x\"; };", 1, 1, "abstract"},
      {"instance of Test_Leaf { Name = \"x\"; Tags = \"one\"; };", 1, 44, "expected a list"},
      {"class C { Test_Pair ref P; };\ninstance of C { P = $missing; };", 2, 21,
       "alias $missing is not defined"},
      {"#pragma include(\"x.mof\")", 1, 1, "pragma 'include' is not supported"},
      {"#pragma namespace(\"root\\\\bad name\")", 1, 19, "not a namespace path"},
      {"class __Mine { };", 1, 1, "reserved for system classes"},
      {"[key] class", 1, 12, "expected a class name after 'class', found the end of the file"},
      {"class D { string X; sint32 X; };", 1, 21, "property 'X' is declared twice"},
      {"class E { [key] string K[]; };", 1, 17, "cannot be an array"},
      {"class Test_Middle : Test_Base { sint32 Flag; };", 1, 1,
       "class 'Test_Middle' cannot be redefined: class 'Test_Leaf' derives from it (delete the "
       "subclasses first)"},
      {"class Test_Leaf2 : Test_Leaf { string Small; };", 1, 32, "another type in the superclass"},
      {"instance of __EventFilter { Name = \"f\"; QueryLanguage = \"WQL\";\n"
       "  Query = \"SELECT Name FROM Test_Leaf\"; };",
       1, 1, "expected '*' at position 8"},
      {"x", 1, 1, "expected 'class', 'instance of' or '#pragma', found 'x'"},
      {"instance of Test_Leaf { Name = 12abc; };", 1, 32, "malformed number"},
  };
  // Every source must be refused, and the error must carry the file name passed in.
  for (const ErrorCase& c : cases) {
    const auto error = manager_.compileMof(c.source, "case.mof");
    ASSERT_TRUE(error) << c.source;
    EXPECT_EQ(error->file, "case.mof");
    EXPECT_EQ(error->line, c.line) << c.source << "\n" << error->text();
    EXPECT_EQ(error->column, c.column) << c.source << "\n" << error->text();
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->text();
  }
  // text() renders file:line:column: error: message, and the full unknown-type message also lists
  // the accepted types in parentheses, beyond the substring checked above.
  const auto error = manager_.compileMof("class A { strin X; };", "case.mof");
  EXPECT_EQ(error->text(),
            "case.mof:1:11: error: unknown type 'strin' (expected sint8 ... uint64, "
            "real32, real64, boolean, string, datetime, char16, object or Class ref)");
}

// A datetime literal is read as a timestamp or an interval with its fields
// in range; a malformed one is refused where it stands.
TEST_F(MofCompilerTest, DatetimeLiteralsMustBeDatetimes) {
  // Timestamps take the form yyyymmddHHMMSS.mmmmmm followed by a sign and three offset digits;
  // intervals put ':' where the sign goes and need 000 after it; asterisks mark fields as
  // insignificant.
  struct Literal {
    const char* text;
    bool accepted;
  };
  // Each refused case breaks one field: 2023 is no leap year, so 0229 is invalid there while 2024
  // accepts it; in "2027010100000.0000000+000" only 13 digits precede the point instead of 14.
  const Literal literals[] = {
      {"20270102030405.123456+060", true},
      {"20240229235959.000000-300", true},   // a leap day
      {"2027010203****.******+***", true},   // insignificant fields
      {"20270102030405.12****+000", true},   // insignificant microseconds
      {"00000012123456.000000:000", true},   // an interval of 12 days
      {"20271301000000.000000+000", false},  // month 13
      {"20230229000000.000000+000", false},  // no leap day that year
      {"20270101240000.000000+000", false},  // hour 24
      {"20270101006000.000000+000", false},  // minute 60
      {"2027010100000.0000000+000", false},  // the point misplaced
      {"20270101000000.000000*000", false},  // no sign
      {"00000012123456.000000:001", false},  // an interval ends in :000
      {"2027-01-01", false},
      {"", false},
  };
  // The 14 literals take the letters A to N, so every compile defines a new class name.
  char letter = 'A';  // a class of its own per literal
  for (const Literal& literal : literals) {
    // Each class name is Test_When plus one letter, so the literal's opening quote always sits at
    // column 36, where a refused datetime is reported.
    const std::string source = std::string("class Test_When") + letter++ + " { datetime When = \"" +
                               literal.text + "\"; };";
    const auto error = manager_.compileMof(source, "when.mof");
    if (literal.accepted) {
      EXPECT_FALSE(error) << literal.text << ": " << error->text();
      continue;
    }
    ASSERT_TRUE(error) << literal.text;
    // rfind with position 0 only tests whether text() starts with the expected prefix.
    EXPECT_EQ(error->text().rfind("when.mof:1:36: error: malformed datetime for 'When'", 0), 0u)
        << error->text();
  }
}

TEST_F(MofCompilerTest, ARefusedFileLoadsNothing) {
  const char* source = R"mof(
class Test_New { [key] string Id; };
instance of Test_New { Id = "first"; };
instance of Test_Pair { Label = "p"; Number = 1; On = TRUE; };
instance of Test_New { Id = "second"; Missing = 1; };
)mof";
  const auto error = manager_.compileMof(source, "partial.mof");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 5);
  HRESULT hr = S_OK;
  getObject(services_.get(), "Test_New", &hr);
  EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND));
  EXPECT_TRUE(enumerate(services_.get(), "Test_Pair").empty());
}

TEST_F(MofCompilerTest, ReadsValuesAliasesAndEscapes) {
  const char* source = R"mof(
// comments of both kinds /* are skipped */
#pragma namespace("\\\\.\\root\\cimv2")
class Test_Holder
{
  [key] sint32 Id;
  Test_Pair ref Pair;
  char16 Letter;
  sint32 Numbers[];
  real32 Scale;
};

instance of Test_Pair as $P
{
  Label = "tab\there \"quoted\" \\ \x41" " and joined";
  Number = 0x10;
  On = false;
};

instance of Test_Holder
{
  Id = -2147483648;
  Pair = $P;
  Letter = 'z';
  Numbers = {1, -2, +3};
  Scale = -1.5e1;
};

instance of Test_Leaf
{
  Name = "outer";
  Embedded = instance of Test_Pair { Label = "inner"; Number = 3; On = TRUE; };
  Tags = {};
  Huge = 18446744073709551615;
  Big = 0777;
};
)mof";
  const auto error = manager_.compileMof(source, "values.mof");
  ASSERT_FALSE(error) << error->text();

  ComPtr<IWbemClassObject> pair = getObject(
      services_.get(),
      "Test_Pair.Label=\"tab\there \\\"quoted\\\" \\\\ A and joined\",Number=16,On=FALSE");
  ASSERT_TRUE(pair);
  ComPtr<IWbemClassObject> holder = getObject(services_.get(), "Test_Holder.Id=-2147483648");
  ASSERT_TRUE(holder);
  // A ref property set from the alias $P holds that instance's relative path.
  EXPECT_EQ(text(holder.get(), "Pair"), text(pair.get(), "__RELPATH"));
  // char16 values are read from iVal and real32 values from fltVal, where -1.5e1 is -15.
  EXPECT_EQ(get(holder.get(), "Letter").variant().iVal, 'z');
  EXPECT_EQ(get(holder.get(), "Scale").variant().fltVal, -15.0f);
  const Value numbers = get(holder.get(), "Numbers");
  ASSERT_EQ(numbers.type(), VT_ARRAY | VT_I4);
  // Index 1 reads the second of {1, -2, +3}, checking that a leading minus is kept per element.
  LONG index = 1;
  LONG second = 0;
  SafeArrayGetElement(numbers.variant().parray, &index, &second);
  EXPECT_EQ(second, -2);

  ComPtr<IWbemClassObject> leaf = getObject(services_.get(), "Test_Leaf.Name=\"outer\"");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(text(leaf.get(), "Huge"), "18446744073709551615");
  // 0777 in octal is 7·64 + 7·8 + 7 = 511.
  EXPECT_EQ(get(leaf.get(), "Big").variant().lVal, 511);  // octal
  // An empty list {} still yields a string array, not null.
  EXPECT_EQ(get(leaf.get(), "Tags").type(), VT_ARRAY | VT_BSTR);
  ComPtr<IWbemClassObject> inner;
  // The embedded instance arrives as an IUnknown in punkVal and is queried for IWbemClassObject.
  ASSERT_EQ(get(leaf.get(), "Embedded")
                .variant()
                .punkVal->QueryInterface(IID_IWbemClassObject, inner.putVoid()),
            S_OK);
  EXPECT_EQ(text(inner.get(), "Label"), "inner");
  EXPECT_EQ(text(inner.get(), "__PATH"), "<null>");  // an embedded object lives nowhere
}

TEST_F(MofCompilerTest, NamespacePragmaAndDeleteInstance) {
  const char* source = R"mof(
#pragma namespace("\\\\.\\root\\tessel")
class Test_Other { [key] string Id; };
instance of Test_Other { Id = "x"; };
#pragma namespace("\\\\.\\root\\cimv2")
instance of Test_Pair { Label = "gone"; Number = 1; On = TRUE; };
)mof";
  ASSERT_FALSE(manager_.compileMof(source, "ns.mof"));
  // The namespace is looked up as ROOT\Tessel, which finds root\tessel regardless of case.
  ComPtr<IWbemServices> other = manager_.services(w("ROOT\\Tessel"));
  ASSERT_TRUE(other);
  EXPECT_EQ(enumerate(other.get(), "Test_Other").size(), 1u);
  EXPECT_TRUE(getObject(other.get(), "__EventFilter"));  // system classes in every namespace
  HRESULT hr = S_OK;
  getObject(services_.get(), "Test_Other", &hr);
  EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND));

  // With FAIL, deleting an existing instance succeeds and deleting it again is refused with "does
  // not exist"; NOFAIL turns that missing instance into no error.
  EXPECT_FALSE(manager_.compileMof(
      "#pragma deleteinstance(\"Test_Pair.Label=\\\"gone\\\",Number=1,On=TRUE\", FAIL)",
      "del.mof"));
  EXPECT_TRUE(enumerate(services_.get(), "Test_Pair").empty());
  const auto error = manager_.compileMof(
      "#pragma deleteinstance(\"Test_Pair.Label=\\\"gone\\\",Number=1,On=TRUE\", FAIL)", "del.mof");
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("does not exist"), std::string::npos);
  EXPECT_FALSE(manager_.compileMof(
      "#pragma deleteinstance(\"Test_Pair.Label=\\\"gone\\\",Number=1,On=TRUE\", NOFAIL)",
      "del.mof"));
}

TEST_F(MofCompilerTest, RecompilingTheSameClassIsAccepted) {
  EXPECT_FALSE(manager_.compileMof(kFixtureMof, "fixture.mof"));
}

// A bare ObjectManager without ManagerTest's fixture, so only the two schema files are loaded.
class SchemaTest : public ::testing::Test {
 protected:
  ObjectManager manager_;
};

TEST_F(SchemaTest, SuiteAndRegistrationCompile) {
  const std::string dir = TESSEL_SCHEMA_DIR;
  auto error = manager_.compileMofFile(dir + "/suite.mof");
  ASSERT_FALSE(error) << error->text();
  error = manager_.compileMofFile(dir + "/registration.mof");
  ASSERT_FALSE(error) << error->text();
  ComPtr<IWbemServices> services = manager_.services();

  // Spawning by an all-lowercase class name works; __DERIVATION lists the superclasses from the
  // nearest up to __SystemClass.
  ComPtr<IWbemClassObject> fan = spawn(services.get(), "velsys_fanevent");
  ASSERT_TRUE(fan);
  EXPECT_EQ(strings(get(fan.get(), "__DERIVATION")),
            (std::vector<std::string>{"VELSYS_GenericEvent", "__ExtrinsicEvent", "__Event",
                                      "__IndicationRelated", "__SystemClass"}));
  EXPECT_EQ(put(fan.get(), "Severity", Value::fromI2(2)), S_OK);
  EXPECT_EQ(put(fan.get(), "TimeStamp", Value::fromString(w("20021231235900.000000+060"))), S_OK);
  ComPtr<IWbemClassObject> raid = spawn(services.get(), "VELSYS_StorageRAIDHealthEvent");
  EXPECT_EQ(strings(get(raid.get(), "__DERIVATION"))[1], "VELSYS_StorageEvent");

  ComPtr<IWbemClassObject> configuration =
      getObject(services.get(), "VELSYS_AOLEventConfiguration");
  ComPtr<IWbemClassObject> out;
  // Method lookup by the lowercase name clear; its output signature must declare ReturnValue as
  // CIM_BOOLEAN.
  ASSERT_EQ(configuration->GetMethod(w("clear").c_str(), 0, nullptr, out.put()), S_OK);
  CIMTYPE type = 0;
  get(out.get(), "ReturnValue", nullptr, &type);
  EXPECT_EQ(type, CIM_BOOLEAN);

  ComPtr<IWbemClassObject> health = spawn(services.get(), "VELSYS_TesselComponentHealth");
  SAFEARRAY* keys = nullptr;
  // The key names are wrapped in a VARIANT only to reuse strings(); the test destroys the array
  // itself afterwards.
  ASSERT_EQ(health->GetNames(nullptr, WBEM_FLAG_KEYS_ONLY, nullptr, &keys), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = keys;
  EXPECT_EQ(strings(Value(v)), (std::vector<std::string>{"EventCategory", "TargetObjectPath"}));
  SafeArrayDestroy(keys);

  const auto providers = enumerate(services.get(), "__Win32Provider");
  // The schema registers two providers, four provider registrations and one consumer registration;
  // providers[1] is the second one enumerated.
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(text(providers[1].get(), "CLSID"), "{1C063EF9-90AD-4377-9400-42D9592D7B77}");
  const auto registrations = enumerate(services.get(), "__ProviderRegistration");
  EXPECT_EQ(registrations.size(), 4u);
  const auto consumers = enumerate(services.get(), "__EventConsumerProviderRegistration");
  ASSERT_EQ(consumers.size(), 1u);
  EXPECT_EQ(text(consumers[0].get(), "Provider"), "__Win32Provider.Name=\"TesselEventRelay\"");
  EXPECT_EQ(strings(get(consumers[0].get(), "ConsumerClassNames")),
            std::vector<std::string>{"VELSYS_TesselEventConsumer"});
}

}  // namespace
}  // namespace tessel::cim::testing
