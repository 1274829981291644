// IWbemClassObject of classes and instances: WMI's type rules for Put, the
// system properties across a three-level derivation, names, methods, copies
// and comparisons.
#include "cim/internal/class_object.h"

#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

using ClassObjectTest = ManagerTest;

// Every value that is not a VT_ARRAY, with the automation type it carries.
struct PutCase {
  // Name of a Test_Leaf property. Several cases share a name and run in order on one instance, so
  // each case starts from whatever the earlier cases left there.
  const char* property;
  Value value;
  // The HRESULT that Put must return. For any result other than S_OK, the loop also checks that
  // the property still holds its earlier value.
  HRESULT expected;
};

// Each case reads the property before and after Put. This shows whether the write took effect or,
// when refused, left the stored value alone. Since all cases share `leaf`, the refused VT_I4 write
// to "Small" is compared against the -5 stored by the case before it.
TEST_F(ClassObjectTest, PutFollowsWmiTypeRulesAndKeepsOldValueOnMismatch) {
  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  ComPtr<IWbemClassObject> other = spawn(services_.get(), "Test_Pair");
  ASSERT_TRUE(leaf && other);
  const HRESULT mismatch = status(WBEM_E_TYPE_MISMATCH);
  // The cases pair CIM types with the VARIANT types Put accepts. The uint32 "Big" takes VT_I4 -1,
  // so all 32 bits are stored as given. The uint64 "Huge" takes decimal text, but "12abc" is
  // refused.
  const PutCase cases[] = {
      {"Small", Value::fromI2(-5), S_OK},     // sint16 <- VT_I2
      {"Small", Value::fromI4(5), mismatch},  // not VT_I4
      {"Count", Value::fromI4(-40), S_OK},    // sint32 <- VT_I4
      {"Count", Value::fromI2(4), mismatch},
      {"Count", Value::fromString(w("4")), mismatch},  // no conversion of text
      {"Big", Value::fromI4(-1), S_OK},                // uint32 <- VT_I4, all 32 bits
      {"Flag", Value::fromBool(true), S_OK},           // boolean <- VT_BOOL
      {"Flag", Value::fromI4(1), mismatch},
      {"Text", Value::fromString(w("hello")), S_OK},  // string <- VT_BSTR
      {"Text", Value::fromI4(1), mismatch},
      {"When", Value::fromString(w("20021231235900.000000+060")), S_OK},  // datetime <- VT_BSTR
      {"Huge", Value::fromString(w("18446744073709551615")), S_OK},       // uint64 <- digits
      {"Huge", Value::fromString(w("12abc")), mismatch},
      {"Ratio", Value::fromR8(0.5), S_OK},
      {"Ratio", Value::fromR4(0.5f), mismatch},
      {"Tags", Value::fromStrings({w("a"), w("b")}), S_OK},  // string[] <- VT_ARRAY|VT_BSTR
      {"Tags", Value::fromString(w("a")), mismatch},
      {"Embedded", Value::fromUnknown(other.get()), S_OK},  // object <- VT_UNKNOWN
      {"Embedded", Value::fromString(w("x")), mismatch},
  };
  for (const PutCase& c : cases) {
    const Value before = get(leaf.get(), c.property);
    // The property name and vt are streamed so a failing row can be told apart from the others
    // that share its property.
    EXPECT_EQ(put(leaf.get(), c.property, c.value), c.expected)
        << c.property << " vt " << c.value.type();
    const Value after = get(leaf.get(), c.property);
    if (c.expected == S_OK) {
      // An embedded object read back is a copy, as the clone test below shows, so it cannot be
      // compared with the pointer that was put.
      if (c.value.type() != VT_UNKNOWN) {
        EXPECT_TRUE(sameValue(after, c.value, false)) << c.property;
      }
    } else {
      // A refused Put must not touch the stored value, not even to clear it.
      EXPECT_TRUE(sameValue(after, before, false)) << c.property << ": old value not kept";
    }
  }
}

// Writing null clears a property on an instance. Put on a class with only a CIMTYPE declares a new
// property whose range is enforced on instances spawned from that class.
TEST_F(ClassObjectTest, NullClearsAndRangeIsChecked) {
  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  EXPECT_EQ(get(leaf.get(), "Count").variant().lVal, 7);  // class default
  EXPECT_EQ(put(leaf.get(), "Count", Value::null()), S_OK);
  EXPECT_EQ(get(leaf.get(), "Count").type(), VT_NULL);
  // A null VARIANT pointer with type 0 is accepted for an existing property of an instance, just
  // as the VT_NULL write above is.
  EXPECT_EQ(leaf->Put(w("Count").c_str(), 0, nullptr, 0), S_OK);

  ComPtr<IWbemClassObject> klass = getObject(services_.get(), "Test_Leaf");
  CIMTYPE type = 0;
  // No value is given, only CIM_UINT16, so the class copy gains an untyped-valued property Extra
  // declared as uint16.
  EXPECT_EQ(klass->Put(w("Extra").c_str(), 0, nullptr, CIM_UINT16), S_OK);
  ComPtr<IWbemClassObject> withExtra;
  // The instance is spawned from the modified copy, so it carries Extra.
  ASSERT_EQ(klass->SpawnInstance(0, withExtra.put()), S_OK);
  // uint16 holds 0 to 65535. The VT_I4 value 65535 fits, while 65536, one past the top, is refused
  // as out of range rather than as a type mismatch.
  EXPECT_EQ(put(withExtra.get(), "Extra", Value::fromI4(65535)), S_OK);
  EXPECT_EQ(put(withExtra.get(), "Extra", Value::fromI4(65536)), status(WBEM_E_VALUE_OUT_OF_RANGE));
  get(withExtra.get(), "Extra", nullptr, &type);
  EXPECT_EQ(type, CIM_UINT16);
}

// An instance cannot gain properties, but the caller's copy of a class can. A new property then
// becomes the default for instances spawned from that copy.
TEST_F(ClassObjectTest, UnknownPropertyOnInstanceIsRefusedOnClassAdded) {
  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  EXPECT_EQ(put(leaf.get(), "Missing", Value::fromI4(1)), status(WBEM_E_NOT_FOUND));

  // The VARIANT is filled with a value before the call, so the check below proves that Get resets
  // it even when the lookup fails.
  VARIANT poisoned;
  poisoned.vt = VT_I4;
  poisoned.lVal = 0xdead;
  EXPECT_EQ(leaf->Get(w("Missing").c_str(), 0, &poisoned, nullptr, nullptr),
            status(WBEM_E_NOT_FOUND));
  // Because the output is reset on failure, a caller can clear the VARIANT afterwards without
  // knowing whether the call succeeded.
  EXPECT_EQ(poisoned.vt, VT_EMPTY);

  ComPtr<IWbemClassObject> klass = getObject(services_.get(), "Test_Leaf");
  // The CIMTYPE of the new property is taken from the VARIANT. VT_I2 gives CIM_SINT16, as checked
  // below.
  ASSERT_EQ(put(klass.get(), "Added", Value::fromI2(3)), S_OK);
  CIMTYPE type = 0;
  EXPECT_EQ(get(klass.get(), "Added", nullptr, &type).variant().iVal, 3);
  EXPECT_EQ(type, CIM_SINT16);
  ComPtr<IWbemClassObject> spawned;
  ASSERT_EQ(klass->SpawnInstance(0, spawned.put()), S_OK);
  EXPECT_EQ(get(spawned.get(), "Added").variant().iVal, 3);  // the class's value is the default
  // The stored class is unchanged: the object was the caller's copy.
  HRESULT hr = S_OK;
  get(getObject(services_.get(), "Test_Leaf").get(), "Added", &hr);
  EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND));
  // A leading underscore is refused in a new property name, even a single one as here.
  EXPECT_EQ(put(klass.get(), "_Hidden", Value::fromI2(3)), status(WBEM_E_INVALID_PARAMETER));
  // With neither a value nor a CIMTYPE, there is nothing to type the new property from.
  EXPECT_EQ(klass->Put(w("Untyped").c_str(), 0, nullptr, 0), status(WBEM_E_INVALID_PROPERTY_TYPE));
}

TEST_F(ClassObjectTest, SystemPropertiesAcrossThreeLevels) {
  // Stores an instance keyed alpha so it can be fetched back by its key path.
  putLeaf("alpha", 1);
  ComPtr<IWbemClassObject> leaf = getObject(services_.get(), "Test_Leaf.Name=\"alpha\"");
  ComPtr<IWbemClassObject> middle = getObject(services_.get(), "Test_Middle");
  ComPtr<IWbemClassObject> base = getObject(services_.get(), "Test_Base");
  ASSERT_TRUE(leaf && middle && base);
  // The expected __PATH and __SERVER are built from the manager's own server name, so the test
  // does not depend on the host it runs on.
  const std::string server = wideToUtf8(manager_.serverName());

  EXPECT_EQ(text(leaf.get(), "__CLASS"), "Test_Leaf");
  EXPECT_EQ(text(leaf.get(), "__SUPERCLASS"), "Test_Middle");
  // __DERIVATION lists the ancestors nearest first and leaves out the object's own class.
  EXPECT_EQ(strings(get(leaf.get(), "__DERIVATION")),
            (std::vector<std::string>{"Test_Middle", "Test_Base"}));
  EXPECT_EQ(get(leaf.get(), "__GENUS").variant().lVal, WBEM_GENUS_INSTANCE);
  EXPECT_EQ(text(leaf.get(), "__RELPATH"), "Test_Leaf.Name=\"alpha\"");
  // __PATH is `\\server\namespace:` followed by __RELPATH.
  EXPECT_EQ(text(leaf.get(), "__PATH"), "\\\\" + server + "\\root\\cimv2:Test_Leaf.Name=\"alpha\"");
  EXPECT_EQ(text(leaf.get(), "__SERVER"), server);
  EXPECT_EQ(text(leaf.get(), "__NAMESPACE"), "root\\cimv2");
  // __DYNASTY is the topmost ancestor, the last entry of __DERIVATION.
  EXPECT_EQ(text(leaf.get(), "__DYNASTY"), "Test_Base");

  EXPECT_EQ(get(middle.get(), "__GENUS").variant().lVal, WBEM_GENUS_CLASS);
  EXPECT_EQ(strings(get(middle.get(), "__DERIVATION")), (std::vector<std::string>{"Test_Base"}));
  // A class has no keys, so its relative path is just its name.
  EXPECT_EQ(text(middle.get(), "__RELPATH"), "Test_Middle");
  EXPECT_EQ(text(base.get(), "__SUPERCLASS"), "<null>");
  const Value rootDerivation = get(base.get(), "__DERIVATION");
  // The root's derivation is still a string array, only an empty one, so readers of __DERIVATION
  // always get the same VARIANT type.
  EXPECT_EQ(rootDerivation.type(), VT_ARRAY | VT_BSTR);
  EXPECT_TRUE(strings(rootDerivation).empty());

  // A new instance has no path until its keys have values; the system
  // properties cannot be written.
  ComPtr<IWbemClassObject> fresh = spawn(services_.get(), "Test_Leaf");
  // Name, the only key, has no value yet.
  EXPECT_EQ(text(fresh.get(), "__PATH"), "<null>");
  EXPECT_EQ(put(fresh.get(), "__CLASS", Value::fromString(w("Other"))), status(WBEM_E_READ_ONLY));
  // Even writing null to a system property is refused.
  EXPECT_EQ(put(fresh.get(), "__PATH", Value::null()), status(WBEM_E_READ_ONLY));
  // A quote and a backslash in a key value are each escaped with a backslash in the path, so a"b\c
  // appears as "a\"b\\c".
  put(fresh.get(), "Name", Value::fromString(w("a\"b\\c")));
  EXPECT_EQ(text(fresh.get(), "__RELPATH"), "Test_Leaf.Name=\"a\\\"b\\\\c\"");
}

TEST_F(ClassObjectTest, GetNamesKeysAllAndNonSystem) {
  ComPtr<IWbemClassObject> pair = spawn(services_.get(), "Test_Pair");
  // GetNames is called with no qualifier name. The returned array is wrapped in a VT_ARRAY|VT_BSTR
  // VARIANT so a Value can be built for strings() to read, and the array is then destroyed.
  const auto names = [&](LONG flags) {
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(pair->GetNames(nullptr, flags, nullptr, &array), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = array;
    const Value holder(v);
    SafeArrayDestroy(array);
    return strings(holder);
  };
  // All three properties of Test_Pair are keys, so the keys-only and non-system lists are the
  // same.
  EXPECT_EQ(names(WBEM_FLAG_KEYS_ONLY), (std::vector<std::string>{"Label", "Number", "On"}));
  EXPECT_EQ(names(WBEM_FLAG_NONSYSTEM_ONLY), (std::vector<std::string>{"Label", "Number", "On"}));
  // The 13 names are the 10 system properties followed by the 3 declared ones. System names come
  // first, starting with __GENUS, and the declared ones last, ending with On.
  const std::vector<std::string> all = names(WBEM_FLAG_ALWAYS);
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.front(), "__GENUS");
  EXPECT_EQ(all.back(), "On");

  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  SAFEARRAY* array = nullptr;
  // WBEM_FLAG_ONLY_IF_TRUE filters by a qualifier, so it needs a qualifier name.
  EXPECT_EQ(leaf->GetNames(nullptr, WBEM_FLAG_ONLY_IF_TRUE, nullptr, &array),
            status(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(leaf->GetNames(w("key").c_str(), WBEM_FLAG_ONLY_IF_TRUE, nullptr, &array), S_OK);
  LONG upper = -1;
  // The upper bound is the index of the last element, so 0 means exactly one name.
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(upper, 0);  // only Name carries the key qualifier
  SafeArrayDestroy(array);
}

// Ancestor names match without regard to case, as "test_base" shows. An unrelated class and the
// object's own class both give WBEM_S_FALSE.
TEST_F(ClassObjectTest, InheritsFromNamesAncestorsOnly) {
  ComPtr<IWbemClassObject> leaf = spawn(services_.get(), "Test_Leaf");
  EXPECT_EQ(leaf->InheritsFrom(w("Test_Middle").c_str()), status(WBEM_S_NO_ERROR));
  EXPECT_EQ(leaf->InheritsFrom(w("test_base").c_str()), status(WBEM_S_NO_ERROR));
  EXPECT_EQ(leaf->InheritsFrom(w("Test_Pair").c_str()), status(WBEM_S_FALSE));
  EXPECT_EQ(leaf->InheritsFrom(w("Test_Leaf").c_str()), status(WBEM_S_FALSE));
  EXPECT_EQ(leaf->InheritsFrom(nullptr), status(WBEM_E_INVALID_PARAMETER));
}

TEST_F(ClassObjectTest, GetMethodGivesSignatures) {
  ComPtr<IWbemClassObject> device = getObject(services_.get(), "Test_Device");
  ComPtr<IWbemClassObject> in;
  ComPtr<IWbemClassObject> out;
  // Method names match without regard to case: "RESET" here and "stop" below.
  ASSERT_EQ(device->GetMethod(w("RESET").c_str(), 0, in.put(), out.put()), S_OK);
  ASSERT_TRUE(in && out);
  // The in-signature is a __PARAMETERS class whose properties are the method's in parameters.
  EXPECT_EQ(text(in.get(), "__CLASS"), "__PARAMETERS");
  HRESULT hr = S_OK;
  CIMTYPE type = 0;
  get(in.get(), "Delay", &hr, &type);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(type, CIM_UINT32);
  get(in.get(), "Code", &hr);
  // Code is not among the in parameters.
  EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND));
  get(out.get(), "ReturnValue", &hr, &type);
  EXPECT_EQ(hr, S_OK);
  // ReturnValue appears in the out-signature typed as the method's result.
  EXPECT_EQ(type, CIM_BOOLEAN);
  get(out.get(), "Note", &hr);
  EXPECT_EQ(hr, S_OK);  // [in, out] is on both sides

  ComPtr<IWbemClassObject> result;
  // The out-signature is a class, so results are written into an instance spawned from it.
  ASSERT_EQ(out->SpawnInstance(0, result.put()), S_OK);
  EXPECT_EQ(put(result.get(), "ReturnValue", Value::fromBool(true)), S_OK);

  // A void method without parameters has neither signature.
  ASSERT_EQ(device->GetMethod(w("stop").c_str(), 0, in.put(), out.put()), S_OK);
  // Both outputs come back null, replacing the signatures fetched for RESET.
  EXPECT_FALSE(in);
  EXPECT_FALSE(out);
  EXPECT_EQ(device->GetMethod(w("missing").c_str(), 0, in.put(), out.put()),
            status(WBEM_E_NOT_FOUND));
}

// A clone has the same values as its source but is not tied to it. CompareTo reports string
// differences unless case is ignored.
TEST_F(ClassObjectTest, CloneIsIndependentAndCompareToSeesDifferences) {
  ComPtr<IWbemClassObject> a = spawn(services_.get(), "Test_Leaf");
  put(a.get(), "Name", Value::fromString(w("x")));
  // The clone is made after both a plain string and an embedded object are set, so it must copy
  // both kinds of value.
  put(a.get(), "Embedded", Value::fromUnknown(spawn(services_.get(), "Test_Pair").get()));
  ComPtr<IWbemClassObject> b;
  ASSERT_EQ(a->Clone(b.put()), S_OK);
  EXPECT_EQ(a->CompareTo(0, b.get()), status(WBEM_S_SAME));

  put(b.get(), "Name", Value::fromString(w("X")));
  // Changing the clone left the original unchanged.
  EXPECT_EQ(text(a.get(), "Name"), "x");
  EXPECT_EQ(a->CompareTo(0, b.get()), status(WBEM_S_DIFFERENT));
  // With kCompareIgnoreCase, "x" and "X" compare equal.
  EXPECT_EQ(a->CompareTo(kCompareIgnoreCase, b.get()), status(WBEM_S_SAME));

  // An embedded object handed out is a copy: changing it leaves the holder
  // alone.
  ComPtr<IWbemClassObject> embedded;
  const Value value = get(a.get(), "Embedded");
  ASSERT_EQ(value.variant().punkVal->QueryInterface(IID_IWbemClassObject, embedded.putVoid()),
            S_OK);
  put(embedded.get(), "Label", Value::fromString(w("changed")));
  ComPtr<IWbemClassObject> again;
  get(a.get(), "Embedded").variant().punkVal->QueryInterface(IID_IWbemClassObject, again.putVoid());
  // The change made through the copy did not reach the embedded object inside `a`, whose Label is
  // still unset.
  EXPECT_EQ(text(again.get(), "Label"), "<null>");

  ComPtr<IWbemClassObject> spawned;
  // `a` is an instance, and spawning from it is refused. Deriving a class from it is not supported
  // at all.
  EXPECT_EQ(a->SpawnInstance(0, spawned.put()), status(WBEM_E_INVALID_OPERATION));
  EXPECT_EQ(a->SpawnDerivedClass(0, spawned.put()), status(WBEM_E_NOT_SUPPORTED));
}

TEST_F(ClassObjectTest, EnumerationOfPropertiesAndText) {
  ComPtr<IWbemClassObject> pair = spawn(services_.get(), "Test_Pair");
  // The tab checks how string values are escaped in the object text.
  put(pair.get(), "Label", Value::fromString(w("tab\there")));
  // Writing -1 stores all 32 bits. The text form below shows them read as unsigned: 4294967295.
  put(pair.get(), "Number", Value::fromI4(-1));
  put(pair.get(), "On", Value::fromBool(true));
  ASSERT_EQ(pair->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY), S_OK);
  std::vector<std::string> seen;
  for (;;) {
    BSTR name = nullptr;
    VARIANT value;
    VariantInit(&value);
    // The loop ends at the first result other than S_OK, and that result must be
    // WBEM_S_NO_MORE_DATA, not an error.
    const HRESULT hr = pair->Next(0, &name, &value, nullptr, nullptr);
    if (hr != S_OK) {
      EXPECT_EQ(hr, status(WBEM_S_NO_MORE_DATA));
      break;
    }
    seen.push_back(wideToUtf8(WideString(name, SysStringLen(name))));
    // Next hands out a name and value that the caller owns, so both are freed on every pass.
    SysFreeString(name);
    VariantClear(&value);
  }
  // Properties are enumerated in declaration order, the same order GetNames gives.
  EXPECT_EQ(seen, (std::vector<std::string>{"Label", "Number", "On"}));

  BSTR mof = nullptr;
  ASSERT_EQ(pair->GetObjectText(0, &mof), S_OK);
  const std::string textForm = wideToUtf8(WideString(mof, SysStringLen(mof)));
  SysFreeString(mof);
  // Each property sits on its own tab-indented line. The tab inside the string becomes \t, and the
  // boolean is written TRUE.
  EXPECT_EQ(textForm,
            "instance of Test_Pair\n{\n\tLabel = \"tab\\there\";\n\tNumber = 4294967295;\n\tOn = "
            "TRUE;\n};\n");
}

}  // namespace
}  // namespace tessel::cim::testing
