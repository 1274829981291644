// The operations' parameters on a small fixture (a class with a subclass
// that adds a property, and an instance of each): LocalOnly,
// DeepInheritance, IncludeQualifiers, IncludeClassOrigin and PropertyList
// shape what GetClass, EnumerateClasses, GetInstance and EnumerateInstances
// answer; ExecQuery answers objects with their paths; extrinsic methods and
// the namespace are checked.
#include <gtest/gtest.h>

#include "cimhost/serve/cim_operations.h"
#include "cimhost/server_hosting.h"
#include "common/com_apartment.h"
#include "tests/cimhost/host_program.h"
#include "tests/support/machine_prefix.h"

namespace tessel::cimhost {
namespace {

using cimxml::Argument;
using cimxml::Request;

// Test_Derived inherits Id and A and adds B. B's value, 4000000000, is above the signed 32-bit
// maximum of 2147483647, so it prints correctly only when read as unsigned. The Description and
// key qualifiers give the qualifier cases something to show or hide.
constexpr char kFixture[] = R"(
[Description("base")] class Test_Base { [key, Description("id")] string Id; string A; };
class Test_Derived : Test_Base { uint32 B; };
instance of Test_Base { Id = "b"; A = "in base"; };
instance of Test_Derived { Id = "d"; A = "in derived"; B = 4000000000; };
)";

// A boolean parameter as the CIM-XML value text TRUE or FALSE.
Argument flag(const char* name, bool value) {
  Argument argument;
  argument.name = name;
  argument.kind = Argument::Kind::kValue;
  argument.value = cimxml::Value::scalar(value ? "TRUE" : "FALSE");
  return argument;
}

// Passes the name as a class path, the form GetClass and the enumerations take it in.
Argument className(const char* name) {
  Argument argument;
  argument.name = "ClassName";
  argument.kind = Argument::Kind::kClassName;
  argument.objectName.className = name;
  argument.objectName.classPath = true;
  return argument;
}

// Items are optional so that null entries can be expressed. An empty vector sends an empty list,
// which differs from sending no list at all.
Argument propertyList(std::vector<std::optional<std::string>> names) {
  Argument argument;
  argument.name = "PropertyList";
  argument.kind = Argument::Kind::kValue;
  argument.value.kind = cimxml::Value::Kind::kArray;
  argument.value.items = std::move(names);
  return argument;
}

// An instance name with a single string key Id, and the binding's other fields left empty.
Argument instanceName(const char* className, const char* id) {
  Argument argument;
  argument.name = "InstanceName";
  argument.kind = Argument::Kind::kInstanceName;
  argument.objectName.className = className;
  argument.objectName.keys.push_back({"Id", "string", "", id, {}});
  return argument;
}

// Every request uses the same message id and the namespace root/cimv2; the cases that need another
// namespace or target overwrite these fields.
Request call(const char* method, std::vector<Argument> arguments) {
  Request request;
  request.messageId = "1";
  request.method = method;
  request.namespacePath = {"root", "cimv2"};
  request.arguments = std::move(arguments);
  return request;
}

Argument text(const char* name, const char* value) {
  Argument argument;
  argument.name = name;
  argument.kind = Argument::Kind::kValue;
  argument.value = cimxml::Value::scalar(value);
  return argument;
}

// ExecQuery takes the language and the query text as two plain value arguments.
Request query(const char* language, const char* wql) {
  return call("ExecQuery", {text("QueryLanguage", language), text("Query", wql)});
}

class CimOperationsTest : public ::testing::Test {
 protected:
  // Writes the fixture under the machine prefix and compiles it with the host program, so each
  // test starts from the same store. A failed compile stops the test and shows the host's error
  // output.
  void SetUp() override {
    std::ofstream(prefix_.path() / "fixture.mof") << kFixture;
    const auto compiled = testing::runHost({"compile", (prefix_.path() / "fixture.mof").string()});
    ASSERT_EQ(compiled.code, 0) << compiled.err;
  }

  // Builds new operations for every request, with a factory that opens a session on the prefix's
  // store at the access asked for. Nothing is kept between calls, so each response reflects the
  // store as last written.
  std::string respond(const Request& request) {
    const CimOperations operations([&](HostSession::Access access) {
      return std::make_unique<HostSession>(prefix_.path(), std::make_shared<ComActivator>(),
                                           access);
    });
    return operations.respond(request);
  }

  // Members are destroyed in reverse order, so the apartment goes before the prefix.
  test::MachinePrefix prefix_;
  ComApartment apartment_;
};

// Each case lists fragments that must appear and must not appear in the XML response. Substring
// checks tie a case only to the pieces it names.
TEST_F(CimOperationsTest, ParametersShapeWhatIsAnswered) {
  struct Case {
    const char* what;
    Request request;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // From these cases: GetClass by default gives local properties with qualifiers but no class
  // origins. A property list matches names without regard to case ("a" selects A), and an empty
  // list gives no properties. Turning DeepInheritance off limits subclass instances to the named
  // class's properties. WQL compares strings and names without regard to case, and its answer
  // carries the keys with the selected properties.
  const Case cases[] = {
      {"GetClass: local only, qualifiers and origins by default off",
       call("GetClass", {className("Test_Derived")}),
       {"<CLASS NAME=\"Test_Derived\" SUPERCLASS=\"Test_Base\">",
        "<PROPERTY NAME=\"B\" TYPE=\"uint32\">"},
       {"NAME=\"Id\"", "CLASSORIGIN"}},
      {"GetClass: everything, with origins and qualifiers",
       call("GetClass", {className("Test_Derived"), flag("LocalOnly", false),
                         flag("IncludeClassOrigin", true)}),
       {"<PROPERTY NAME=\"Id\" TYPE=\"string\" CLASSORIGIN=\"Test_Base\" PROPAGATED=\"true\">"
        "<QUALIFIER NAME=\"key\" TYPE=\"boolean\"",
        "<PROPERTY NAME=\"B\" TYPE=\"uint32\" CLASSORIGIN=\"Test_Derived\">"},
       {}},
      {"GetClass: without qualifiers",
       call("GetClass", {className("Test_Base"), flag("IncludeQualifiers", false)}),
       {"<PROPERTY NAME=\"Id\" TYPE=\"string\"></PROPERTY>"},
       {"QUALIFIER"}},
      {"EnumerateClassNames: shallow by default",
       call("EnumerateClassNames", {className("Test_Base")}),
       {"<CLASSNAME NAME=\"Test_Derived\">"},
       {"NAME=\"Test_Base\""}},
      {"GetInstance: every property, the unsigned value unsigned",
       call("GetInstance", {instanceName("Test_Derived", "d"), flag("LocalOnly", false)}),
       {"<INSTANCE CLASSNAME=\"Test_Derived\">", "<VALUE>in derived</VALUE>",
        "<VALUE>4000000000</VALUE>"},
       {"QUALIFIER", "CLASSORIGIN"}},
      {"GetInstance: local only",
       call("GetInstance", {instanceName("Test_Derived", "d")}),
       {"NAME=\"B\""},
       {"NAME=\"A\""}},
      {"GetInstance: a property list",
       call("GetInstance",
            {instanceName("Test_Derived", "d"), flag("LocalOnly", false), propertyList({"a"})}),
       {"<PROPERTY NAME=\"A\""},
       {"NAME=\"B\"", "NAME=\"Id\""}},
      {"GetInstance: an empty property list",
       call("GetInstance",
            {instanceName("Test_Base", "b"), flag("LocalOnly", false), propertyList({})}),
       {"<INSTANCE CLASSNAME=\"Test_Base\"></INSTANCE>"},
       {"PROPERTY"}},
      {"EnumerateInstances: deep, subclass properties included",
       call("EnumerateInstances", {className("Test_Base"), flag("LocalOnly", false)}),
       {"<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"Test_Base\"><KEYBINDING NAME=\"Id\">"
        "<KEYVALUE VALUETYPE=\"string\" TYPE=\"string\">b</KEYVALUE>",
        "<INSTANCE CLASSNAME=\"Test_Derived\">", "NAME=\"B\""},
       {}},
      {"EnumerateInstances: not deep, the class's own properties only",
       call("EnumerateInstances",
            {className("Test_Base"), flag("LocalOnly", false), flag("DeepInheritance", false)}),
       {"<INSTANCE CLASSNAME=\"Test_Derived\">", "<VALUE>in derived</VALUE>"},
       {"NAME=\"B\""}},
      {"a method the class lacks",
       [] {
         // An extrinsic call on an instance path bound by key, naming a method that Test_Base does
         // not declare.
         Request request = call("reset", {});
         request.intrinsic = false;
         request.target.namespacePath = {"root", "cimv2"};
         request.target.className = "Test_Base";
         request.target.keys.push_back({"Id", "string", "", "b", {}});
         return request;
       }(),
       {"<METHODRESPONSE NAME=\"reset\"><ERROR CODE=\"17\""},
       {}},
      {"another namespace",
       [] {
         // The first GetClass again, sent to root/default, which must answer an error.
         Request request = call("GetClass", {className("Test_Base")});
         request.namespacePath = {"root", "default"};
         return request;
       }(),
       {"<ERROR CODE=\"3\""},
       {}},
      {"a flag that is no boolean",
       call("GetClass", {className("Test_Base"),
                         [] {
                           // A LocalOnly value that reads as neither TRUE nor FALSE.
                           Argument a = flag("LocalOnly", true);
                           a.value.text = "maybe";
                           return a;
                         }()}),
       {"<ERROR CODE=\"4\""},
       {}},
      {"ExecQuery in another language",
       query("CQL", "SELECT * FROM Test_Base"),
       {"<ERROR CODE=\"14\""},
       {}},
      {"ExecQuery: the class and its subclass, filtered, with the selected properties and keys",
       query("WQL", "SELECT A FROM Test_Base WHERE A = 'IN DERIVED'"),
       {"<VALUE.OBJECTWITHPATH><INSTANCEPATH><NAMESPACEPATH><HOST>",
        "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"></NAMESPACE><NAMESPACE "
        "NAME=\"cimv2\"></NAMESPACE></LOCALNAMESPACEPATH></NAMESPACEPATH><INSTANCENAME "
        "CLASSNAME=\"Test_Derived\">",
        "<INSTANCE CLASSNAME=\"Test_Derived\">", "<VALUE>in derived</VALUE>", "NAME=\"Id\""},
       {"NAME=\"B\"", "in base"}},
      {"ExecQuery of a number across widths",
       query("wql", "select * from test_derived where B > 3999999999"),
       {"<INSTANCE CLASSNAME=\"Test_Derived\">", "<VALUE>4000000000</VALUE>"},
       {}},
      {"ExecQuery that does not parse", query("WQL", "SELECT * FROM"), {"<ERROR CODE=\"15\""}, {}},
      {"ExecQuery of a property the class lacks",
       query("WQL", "SELECT * FROM Test_Base WHERE B = 1"),
       {"<ERROR CODE=\"15\""},
       {}},
      {"ExecQuery of an unknown class",
       query("WQL", "SELECT * FROM Test_None"),
       {"<ERROR CODE=\"5\""},
       {}},
  };
  // Every case reads only, so they all run against the single store that SetUp compiled.
  for (const Case& c : cases) {
    const std::string response = respond(c.request);
    for (const std::string& piece : c.present) {
      EXPECT_NE(response.find(piece), std::string::npos) << c.what << ": " << response;
    }
    for (const std::string& piece : c.absent) {
      EXPECT_EQ(response.find(piece), std::string::npos) << c.what << ": " << response;
    }
  }
}

// A is given a valid new value and B the value -1, which uint32 cannot hold. The whole request
// must fail, and A must keep its old value.
TEST_F(CimOperationsTest, AFailedChangeLeavesTheStoreAsItWas) {
  Request modify = call("ModifyInstance", {});
  Argument named;
  named.name = "ModifiedInstance";
  named.kind = Argument::Kind::kNamedInstance;
  named.objectName.className = "Test_Derived";
  named.objectName.keys.push_back({"Id", "string", "", "d", {}});
  named.instance.className = "Test_Derived";
  named.instance.properties.push_back({"A",
                                       cimxml::Property::Shape::kScalar,
                                       "string",
                                       "",
                                       "",
                                       "",
                                       false,
                                       {},
                                       cimxml::Value::scalar("changed")});
  named.instance.properties.push_back({"B",
                                       cimxml::Property::Shape::kScalar,
                                       "uint32",
                                       "",
                                       "",
                                       "",
                                       false,
                                       {},
                                       cimxml::Value::scalar("-1")});
  modify.arguments.push_back(named);
  EXPECT_NE(respond(modify).find("<ERROR CODE=\"13\""), std::string::npos);
  // The store is read back by a separate host run, so the check sees what was written, not state
  // held in memory.
  const auto shown = testing::runHost({"get", "Test_Derived.Id=\"d\""});
  EXPECT_NE(shown.out.find("in derived"), std::string::npos) << shown.out;

  // Without the bad value it is applied.
  modify.arguments[0].instance.properties.pop_back();
  // Dropping B leaves only A's change, which now succeeds and is visible to a later host run.
  EXPECT_EQ(respond(modify).find("<ERROR"), std::string::npos);
  EXPECT_NE(testing::runHost({"get", "Test_Derived.Id=\"d\""}).out.find("changed"),
            std::string::npos);
}

}  // namespace
}  // namespace tessel::cimhost
