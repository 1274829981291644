// The CIM-XML codec and the conversions between it and the object manager:
// a request as wbemcli sends it decoded, requests of every argument kind
// through the encoder and back, documents the decoder refuses, values and
// paths both ways, and the WMI-to-CIM status table.
#include <gtest/gtest.h>

#include <variant>

#include "cim/status.h"
#include "cimhost/serve/object_codec.h"
#include "cimhost/serve/operation_error.h"
#include "cimhost/serve/status_mapping.h"
#include "cimxml/request_decoder.h"
#include "cimxml/request_encoder.h"
#include "cimxml/response_writer.h"
#include "common/text_conversion.h"

namespace tessel::cimxml {
namespace {

// GetInstance as wbemcli 1.6 sends it.
constexpr char kWbemcliGetInstance[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0">
<MESSAGE ID="4711" PROTOCOLVERSION="1.0"><SIMPLEREQ><IMETHODCALL NAME="GetInstance"><LOCALNAMESPACEPATH><NAMESPACE NAME="root"></NAMESPACE><NAMESPACE NAME="cimv2"></NAMESPACE></LOCALNAMESPACEPATH>
<IPARAMVALUE NAME="LocalOnly"><VALUE>FALSE</VALUE></IPARAMVALUE>
<IPARAMVALUE NAME="PropertyList"><VALUE.ARRAY><VALUE>a</VALUE><VALUE>b</VALUE></VALUE.ARRAY></IPARAMVALUE>
<IPARAMVALUE NAME="InstanceName"><INSTANCENAME CLASSNAME="C"><KEYBINDING NAME="k"><KEYVALUE VALUETYPE="string">v &lt;1&gt;</KEYVALUE></KEYBINDING><KEYBINDING NAME="n"><KEYVALUE VALUETYPE="numeric">3</KEYVALUE></KEYBINDING></INSTANCENAME></IPARAMVALUE>
</IMETHODCALL></SIMPLEREQ>
</MESSAGE></CIM>)";

// Returns the decoded request, or records a non-fatal failure carrying the decoder's message and
// returns a default Request, so the calling test goes on and its expectations fail where the
// fields differ.
Request decoded(const std::string& text) {
  auto result = decodeRequest(text);
  if (auto* error = std::get_if<DecodeError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<Request>(result);
}

// Decodes the wbemcli document above, which splits the namespace into two NAMESPACE elements,
// escapes its key text as entities and types its keys as string and numeric.
TEST(CimXmlDecoder, ReadsWhatAStandardClientSends) {
  const Request request = decoded(kWbemcliGetInstance);
  EXPECT_EQ(request.messageId, "4711");
  EXPECT_TRUE(request.intrinsic);
  EXPECT_EQ(request.method, "GetInstance");
  EXPECT_EQ(request.namespacePath, (std::vector<std::string>{"root", "cimv2"}));
  // The document spells the parameter "LocalOnly", so this lookup only succeeds if argument names
  // are matched without regard to case.
  ASSERT_NE(request.argument("localonly"), nullptr);
  EXPECT_EQ(request.argument("LocalOnly")->value, Value::scalar("FALSE"));
  const Argument* list = request.argument("PropertyList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->value.items, (std::vector<std::optional<std::string>>{"a", "b"}));
  const Argument* name = request.argument("InstanceName");
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->kind, Argument::Kind::kInstanceName);
  EXPECT_EQ(name->objectName.className, "C");
  ASSERT_EQ(name->objectName.keys.size(), 2u);
  // The entities in the key text come back decoded, so "v &lt;1&gt;" reads "v <1>".
  EXPECT_EQ(name->objectName.keys[0].text, "v <1>");
  EXPECT_EQ(name->objectName.keys[1].valueType, "numeric");
  // In the WMI path the string key is quoted and the numeric key stays bare: class, dot, then
  // comma-separated bindings in document order.
  EXPECT_EQ(cimhost::wmiPathOf(name->objectName), WideString(WIDE("C.k=\"v <1>\",n=3")));
}

// A request of each argument kind, nested references and odd text.
std::vector<Request> sampleRequests() {
  // The inner name carries a host and a namespace, so the reference nested in it must travel as a
  // full path and not as a bare class name.
  ObjectName inner;
  inner.host = "host";
  inner.namespacePath = {"root", "cimv2"};
  inner.className = "Inner";
  inner.keys.push_back({"Id", "numeric", "uint32", "7", {}});
  ObjectName named;
  named.className = "C";
  // Quotes, an ampersand, angle brackets and a trailing tab must all survive escaping and come
  // back byte for byte.
  named.keys.push_back({"Name", "string", "", "a \"quoted\" & <odd> name\t", {}});
  // This key has no value type and no text, only the nested reference in its last field.
  named.keys.push_back({"Ref", "", "", "", {inner}});

  Request modify;
  modify.messageId = "1";
  modify.method = "ModifyInstance";
  modify.namespacePath = {"root", "cimv2"};
  Argument instance;
  instance.name = "ModifiedInstance";
  instance.kind = Argument::Kind::kNamedInstance;
  instance.objectName = named;
  instance.instance.className = "C";
  // The leading and trailing spaces must survive the round trip, so the decoder may not trim value
  // text.
  Property scalar{"Text", Property::Shape::kScalar,   "string", "", "", "", false,
                  {},     Value::scalar("  spaced  ")};
  Property array{"List", Property::Shape::kArray, "uint8", "", "", "", false, {}, {}};
  array.value.kind = Value::Kind::kArray;
  // A null in the middle of the array must come back as a null at the same position, not be
  // dropped.
  array.value.items = {"1", std::nullopt, "3"};
  Property reference{"Ref", Property::Shape::kReference, "", "Inner", "", "", false,
                     {},    Value::reference(inner)};
  // A property with no value at all, which must decode as absent rather than as an empty string.
  Property empty{"Nothing", Property::Shape::kScalar, "string", "", "", "", false, {}, {}};
  instance.instance.properties = {scalar, array, reference, empty};
  modify.arguments.push_back(instance);
  Argument list;
  list.name = "PropertyList";
  list.kind = Argument::Kind::kValue;
  // An array argument with no items: the round trip must keep it an array instead of losing it.
  list.value.kind = Value::Kind::kArray;
  modify.arguments.push_back(list);

  Request method;
  method.messageId = "2";
  // An extrinsic call on the named object; its namespace is set on the target and copied to the
  // request, so both agree.
  method.intrinsic = false;
  method.method = "clear";
  method.target = named;
  method.target.namespacePath = {"root", "cimv2"};
  method.namespacePath = method.target.namespacePath;
  Argument refs;
  refs.name = "Targets";
  refs.paramType = "reference";
  refs.kind = Argument::Kind::kValue;
  refs.value.kind = Value::Kind::kReferenceArray;
  refs.value.references = {inner, inner};
  // An argument with only a name set, the emptiest one the encoder can be given.
  Argument nothing;
  nothing.name = "Empty";
  method.arguments = {refs, nothing};

  Request enumerate;
  enumerate.messageId = "3";
  enumerate.method = "EnumerateClassNames";
  enumerate.namespacePath = {"root"};
  Argument className;
  className.name = "ClassName";
  className.kind = Argument::Kind::kClassName;
  className.objectName.className = "CIM_Thing";
  // A class-name argument, marked as a class path so that it names a class and not an instance.
  className.objectName.classPath = true;
  enumerate.arguments = {className};
  return {modify, method, enumerate};
}

// Each request must decode to an equal Request, and encoding that result again must give the very
// same text, so encoding one request twice cannot drift.
TEST(CimXmlDecoder, WhatTheEncoderWritesDecodesToTheSameRequest) {
  for (const Request& request : sampleRequests()) {
    const std::string text = encodeRequest(request);
    const Request back = decoded(text);
    EXPECT_EQ(back, request) << text;
    EXPECT_EQ(encodeRequest(back), text);
  }
}

TEST(CimXmlDecoder, RefusesWhatIsNoRequest) {
  const std::string head =
      R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="1" PROTOCOLVERSION="1.0"><SIMPLEREQ>)";
  const std::string tail = "</SIMPLEREQ></MESSAGE></CIM>";
  const std::string ns = "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/></LOCALNAMESPACEPATH>";
  // Twelve wrappings around an innermost name nest thirteen INSTANCENAME levels through
  // references, which the decoder must refuse as too deep.
  std::string deep = "<INSTANCENAME CLASSNAME=\"C\"/>";
  for (int i = 0; i < 12; ++i) {
    deep = "<INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"k\"><VALUE.REFERENCE>" + deep +
           "</VALUE.REFERENCE></KEYBINDING></INSTANCENAME>";
  }
  struct Case {
    const char* what;
    std::string text;
    DecodeError::Kind kind;
  };
  using K = DecodeError::Kind;
  // Each document paired with the kind of refusal it must draw; "A" and "a" count as one parameter
  // named twice, which agrees with the case-insensitive lookup above.
  const Case cases[] = {
      {"empty", "", K::kNotWellFormed},
      {"unclosed", "<CIM>", K::kNotWellFormed},
      {"other root", "<HTML/>", K::kNotValid},
      {"no versions", "<CIM><MESSAGE/></CIM>", K::kNotValid},
      {"CIM 3", R"(<CIM CIMVERSION="3.0" DTDVERSION="2.0"/>)", K::kUnsupportedVersion},
      {"protocol 2",
       R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="1" PROTOCOLVERSION="2.0"/></CIM>)",
       K::kUnsupportedVersion},
      {"several requests",
       R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="1" PROTOCOLVERSION="1.0"><MULTIREQ/></MESSAGE></CIM>)",
       K::kMultipleRequests},
      {"no call", head + tail, K::kNotValid},
      {"no namespace", head + "<IMETHODCALL NAME=\"GetClass\"/>" + tail, K::kNotValid},
      {"empty namespace",
       head + "<IMETHODCALL NAME=\"GetClass\"><LOCALNAMESPACEPATH/></IMETHODCALL>" + tail,
       K::kNotValid},
      {"parameter twice",
       head + "<IMETHODCALL NAME=\"X\">" + ns +
           "<IPARAMVALUE NAME=\"A\"/><IPARAMVALUE NAME=\"a\"/></IMETHODCALL>" + tail,
       K::kNotValid},
      {"two values",
       head + "<IMETHODCALL NAME=\"X\">" + ns +
           "<IPARAMVALUE NAME=\"A\"><VALUE>1</VALUE><VALUE>2</VALUE></IPARAMVALUE></IMETHODCALL>" +
           tail,
       K::kNotValid},
      {"element in a value",
       head + "<IMETHODCALL NAME=\"X\">" + ns +
           "<IPARAMVALUE NAME=\"A\"><VALUE>1<B/></VALUE></IPARAMVALUE></IMETHODCALL>" + tail,
       K::kNotValid},
      {"key of unknown type",
       head + "<IMETHODCALL NAME=\"X\">" + ns +
           "<IPARAMVALUE NAME=\"A\"><INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"k\">"
           "<KEYVALUE VALUETYPE=\"date\">1</KEYVALUE></KEYBINDING></INSTANCENAME></IPARAMVALUE>"
           "</IMETHODCALL>" +
           tail,
       K::kNotValid},
      {"references nested too deep",
       head + "<IMETHODCALL NAME=\"X\">" + ns + "<IPARAMVALUE NAME=\"A\">" + deep +
           "</IPARAMVALUE></IMETHODCALL>" + tail,
       K::kNotValid},
      {"extrinsic call on a namespace",
       head + "<METHODCALL NAME=\"m\">" + ns + "</METHODCALL>" + tail, K::kNotValid},
  };
  // Every case must fail; ASSERT_NE ends the test at the first document the decoder accepts,
  // before the null error could be read.
  for (const Case& c : cases) {
    const auto result = decodeRequest(c.text);
    const auto* error = std::get_if<DecodeError>(&result);
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what << ": " << error->message;
  }
}

// The writer takes the message id, whether the call was intrinsic (here it writes IMETHODRESPONSE)
// and the method name; the error drops the value added before it, and the empty ERROR element is
// written with an end tag.
TEST(CimXmlResponse, ErrorReplacesWhatWasAddedAndEmptyElementsHaveEndTags) {
  ResponseWriter writer("9", true, "GetProperty");
  writer.addValue(Value::scalar("x"));
  writer.error(6, "WBEM_E_NOT_FOUND (0x80041002)");
  EXPECT_EQ(writer.text(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
            "<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
            "NAME=\"GetProperty\"><ERROR CODE=\"6\" DESCRIPTION=\"WBEM_E_NOT_FOUND "
            "(0x80041002)\"></ERROR></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>");
}

}  // namespace
}  // namespace tessel::cimxml

namespace tessel::cimhost {
namespace {

// Builds a VARIANT of `type`, storing `value` in the member that type reads: VT_I2 and VT_UI1 are
// narrowed, VT_BOOL maps any nonzero value to VARIANT_TRUE, and every other type goes to lVal.
VARIANT variantOf(VARTYPE type, LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  switch (type) {
    case VT_I2:
      v.iVal = static_cast<SHORT>(value);
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(value);
      break;
    case VT_BOOL:
      v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      v.lVal = value;
  }
  return v;
}

// The CIM type decides the text: the same VT_I4 of -1 reads 4294967295 as uint32 and -1 as sint32,
// and the char16 0xE9 is written as its two UTF-8 bytes C3 A9.
TEST(ObjectCodec, ValuesTravelInTheFormOfTheirCimType) {
  struct Case {
    CIMTYPE type;
    VARIANT value;
    const char* text;
  };
  const Case cases[] = {
      {CIM_UINT32, variantOf(VT_I4, -1), "4294967295"},
      {CIM_SINT32, variantOf(VT_I4, -1), "-1"},
      {CIM_UINT16, variantOf(VT_I4, 65535), "65535"},
      {CIM_SINT8, variantOf(VT_I2, -128), "-128"},
      {CIM_UINT8, variantOf(VT_UI1, 255), "255"},
      {CIM_CHAR16, variantOf(VT_I2, 0xE9), "\xC3\xA9"},
      {CIM_BOOLEAN, variantOf(VT_BOOL, 1), "TRUE"},
      {CIM_BOOLEAN, variantOf(VT_BOOL, 0), "FALSE"},
  };
  for (const Case& c : cases) {
    const cimxml::Value xml = xmlValueOf(c.value, c.type);
    EXPECT_EQ(xml, cimxml::Value::scalar(c.text)) << c.text;
    // And back: the same automation value.
    const cim::Value back = valueFromXml(c.type, xml);
    // Reading back gives the automation type the original used, for example VT_I4 for a uint32,
    // and that value must write the same XML again.
    EXPECT_EQ(back.type(), c.value.vt) << c.text;
    EXPECT_EQ(xmlValueOf(back.variant(), c.type), xml) << c.text;
  }
}

// Each value breaks its type: 256 is beyond uint8, 1.5 is no integer, "yes" is no boolean, the
// date lacks the datetime form, "ab" is two characters, an array holds a null, a scalar stands
// where an array belongs, and an array where a string belongs.
TEST(ObjectCodec, ValuesThatDoNotFitTheirTypeAreTypeMismatches) {
  struct Case {
    CIMTYPE type;
    cimxml::Value value;
  };
  cimxml::Value withNull;
  withNull.kind = cimxml::Value::Kind::kArray;
  withNull.items = {"1", std::nullopt};
  const Case cases[] = {
      {CIM_UINT8, cimxml::Value::scalar("256")},
      {CIM_SINT32, cimxml::Value::scalar("1.5")},
      {CIM_BOOLEAN, cimxml::Value::scalar("yes")},
      {CIM_DATETIME, cimxml::Value::scalar("2027-01-01")},
      {CIM_CHAR16, cimxml::Value::scalar("ab")},
      {CIM_UINT8 | CIM_FLAG_ARRAY, withNull},
      {CIM_UINT8 | CIM_FLAG_ARRAY, cimxml::Value::scalar("1")},
      {CIM_STRING, withNull},
  };
  // A conversion that returns instead of throwing is recorded as a failure; a throw must carry the
  // type-mismatch code.
  for (const Case& c : cases) {
    try {
      valueFromXml(c.type, c.value);
      ADD_FAILURE() << "accepted for type " << c.type << ": " << c.value.text;
    } catch (const OperationError& error) {
      EXPECT_EQ(error.code(), kCimErrTypeMismatch) << error.what();
    }
  }
}

// Unescaped, the path reads \\box\root\cimv2:C.Name="say \"hi\" \\o/",Id=7,On=TRUE: host,
// namespace, then three keys.
TEST(ObjectCodec, PathsReadBackWithTheirKeysAndNamespace) {
  const WideString path =
      WIDE("\\\\box\\root\\cimv2:C.Name=\"say \\\"hi\\\" \\\\o/\",Id=7,On=TRUE");
  const auto name = objectNameOfPath(path);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->host, "box");
  EXPECT_EQ(name->namespacePath, (std::vector<std::string>{"root", "cimv2"}));
  ASSERT_EQ(name->keys.size(), 3u);
  EXPECT_EQ(name->keys[0].text, "say \"hi\" \\o/");
  EXPECT_EQ(name->keys[0].valueType, "string");
  EXPECT_EQ(name->keys[1].valueType, "numeric");
  EXPECT_EQ(name->keys[2].valueType, "boolean");
  // Writing the name again must give the exact input text, escapes included.
  EXPECT_EQ(wmiPathOf(*name), path);
  // A quoted value that never closes yields no name at all.
  EXPECT_FALSE(objectNameOfPath(WIDE("C.Name=\"open")).has_value());
}

// Several WMI statuses share one CIM code, and a status outside the table becomes the general
// failure.
TEST(StatusMapping, EachWmiStatusBecomesItsCimStatus) {
  struct Case {
    HRESULT status;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {cim::status(WBEM_E_NOT_FOUND), kCimErrNotFound, "WBEM_E_NOT_FOUND (0x80041002)"},
      {cim::status(WBEM_E_INVALID_CLASS), kCimErrInvalidClass, "WBEM_E_INVALID_CLASS"},
      {cim::status(WBEM_E_INVALID_PARAMETER), kCimErrInvalidParameter, "WBEM_E_INVALID_PARAMETER"},
      {cim::status(WBEM_E_INVALID_OBJECT_PATH), kCimErrInvalidParameter,
       "WBEM_E_INVALID_OBJECT_PATH"},
      {cim::status(WBEM_E_TYPE_MISMATCH), kCimErrTypeMismatch, "WBEM_E_TYPE_MISMATCH"},
      {cim::status(WBEM_E_NOT_SUPPORTED), kCimErrNotSupported, "WBEM_E_NOT_SUPPORTED"},
      {cim::status(WBEM_E_PROVIDER_NOT_CAPABLE), kCimErrNotSupported,
       "WBEM_E_PROVIDER_NOT_CAPABLE"},
      {cim::status(WBEM_E_ALREADY_EXISTS), kCimErrAlreadyExists, "WBEM_E_ALREADY_EXISTS"},
      {cim::status(WBEM_E_INVALID_NAMESPACE), kCimErrInvalidNamespace, "WBEM_E_INVALID_NAMESPACE"},
      {cim::status(WBEM_E_INVALID_QUERY), kCimErrInvalidQuery, "WBEM_E_INVALID_QUERY"},
      {cim::status(WBEM_E_INVALID_METHOD), kCimErrMethodNotFound, "WBEM_E_INVALID_METHOD"},
      {cim::status(WBEM_E_FAILED), kCimErrFailed, "WBEM_E_FAILED"},
      {cim::status(WBEM_E_PROVIDER_FAILURE), kCimErrFailed, "WBEM_E_PROVIDER_FAILURE"},
      {static_cast<HRESULT>(0x80049999u), kCimErrFailed, "status 0x80049999"},
  };
  for (const Case& c : cases) {
    const MappedStatus mapped = mapStatus(c.status);
    EXPECT_EQ(mapped.code, c.code) << c.name;
    // The description must contain the WMI name; for NOT_FOUND the hex code too, and an unknown
    // status shows as "status 0x80049999".
    EXPECT_NE(mapped.description.find(c.name), std::string::npos) << mapped.description;
  }
  // Also checks the name of a CIM status code that no WMI status above produces.
  EXPECT_STREQ(cimStatusName(kCimErrNoSuchProperty), "CIM_ERR_NO_SUCH_PROPERTY");
}

}  // namespace
}  // namespace tessel::cimhost
