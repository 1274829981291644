// WQL data queries through IWbemServices::ExecQuery: what each condition
// selects over a class and its subclass, the properties a select list
// leaves, and the status of each query that cannot run.
#include "cim/instance_query.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

// Fixture that gives each test one Test_Middle instance and three Test_Leaf instances on top of
// ManagerTest, plus two helpers: query runs a statement and collects what it returns, and names
// turns that into one sorted string so a whole selection is checked by a single comparison.
class InstanceQueryTest : public ManagerTest {
 protected:
  // Calls ManagerTest::SetUp before spawning anything through services_; every PutInstance is
  // asserted, so a failed write stops the test before any query runs on a partial population.
  void SetUp() override {
    ManagerTest::SetUp();
    // Test_Middle "m1" and three Test_Leaf (a subclass of Test_Middle).
    ComPtr<IWbemClassObject> middle = spawn(services_.get(), "Test_Middle");
    put(middle.get(), "Name", Value::fromString(w("m1")));
    // Count is 3 for m1, 1 for alpha, 20 for beta and 7 for Gamma, and only m1 sets Flag; these
    // fix the expected names below, e.g. Count > 5 selects beta and Gamma, and Flag IS NULL
    // selects the three leaves.
    put(middle.get(), "Count", Value::fromI4(3));
    put(middle.get(), "Flag", Value::fromBool(true));
    ASSERT_EQ(services_->PutInstance(middle.get(), 0, nullptr, nullptr), S_OK);

    ComPtr<IWbemClassObject> alpha = spawn(services_.get(), "Test_Leaf");
    put(alpha.get(), "Name", Value::fromString(w("alpha")));
    put(alpha.get(), "Count", Value::fromI4(1));
    put(alpha.get(), "Small", Value::fromI2(-5));
    // Read as unsigned 32 bits, -294967296 is 4294967296 − 294967296 = 4000000000, which is why
    // Big > 3000000000 selects alpha while beta's Big of 7 does not.
    put(alpha.get(), "Big", Value::fromI4(-294967296));  // uint32 4000000000
    put(alpha.get(), "Text", Value::fromString(w("Hello")));
    // 18446744073709551615 is 2^64 − 1, the largest uint64; WMI carries 64-bit integers as
    // strings, and the queries compare Huge as a number, so Huge > -1 selects both Gamma's 5 and
    // this value.
    put(alpha.get(), "Huge", Value::fromString(w("18446744073709551615")));
    put(alpha.get(), "Ratio", Value::fromR8(2.5));
    put(alpha.get(), "Tags", Value::fromStrings({w("a")}));
    ASSERT_EQ(services_->PutInstance(alpha.get(), 0, nullptr, nullptr), S_OK);

    ComPtr<IWbemClassObject> beta = spawn(services_.get(), "Test_Leaf");
    put(beta.get(), "Name", Value::fromString(w("beta")));
    put(beta.get(), "Count", Value::fromI4(20));
    put(beta.get(), "Big", Value::fromI4(7));
    put(beta.get(), "Ratio", Value::fromR8(-1));
    ASSERT_EQ(services_->PutInstance(beta.get(), 0, nullptr, nullptr), S_OK);

    ComPtr<IWbemClassObject> gamma = spawn(services_.get(), "Test_Leaf");
    // The capital G makes the byte-order sort in names put Gamma before alpha and beta, which
    // every expected string relies on.
    put(gamma.get(), "Name", Value::fromString(w("Gamma")));  // Count keeps its default 7
    put(gamma.get(), "Text", Value::fromString(w("it's")));
    put(gamma.get(), "Huge", Value::fromString(w("5")));
    ASSERT_EQ(services_->PutInstance(gamma.get(), 0, nullptr, nullptr), S_OK);
  }

  // Returns the objects of a forward-only enumeration, or an empty vector when ExecQuery fails;
  // *hr always receives ExecQuery's status so callers can check both, and language defaults to WQL
  // so the language-name cases can override it.
  std::vector<ComPtr<IWbemClassObject>> query(const char* text, HRESULT* hr,
                                              const char* language = "WQL") {
    ComPtr<IEnumWbemClassObject> enumerator;
    *hr = services_->ExecQuery(bstr(language).get(), bstr(text).get(), WBEM_FLAG_FORWARD_ONLY,
                               nullptr, enumerator.put());
    if (FAILED(*hr)) return {};
    return drain(enumerator.get());
  }

  // The sorted names of what `text` selects.
  std::string names(const char* text, HRESULT* hr) {
    std::vector<std::string> found;
    for (const auto& object : query(text, hr))
      found.push_back(cim::testing::text(object.get(), "Name"));
    // Byte-order sort puts uppercase before lowercase, so the four instances come out as "Gamma
    // alpha beta m1"; an empty selection joins to the empty string.
    std::sort(found.begin(), found.end());
    std::string joined;
    for (const std::string& name : found) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }
};

TEST_F(InstanceQueryTest, ConditionsSelectOverTheClassAndItsSubclasses) {
  struct Case {
    const char* query;
    const char* names;
  };
  // Test_Base reaches Test_Middle and Test_Leaf instances through derivation; class, property and
  // string comparisons ignore case ('ALPHA' matches alpha, Name < 'B' keeps alpha but not beta); a
  // quoted '20' or 3.0 compares numerically with Count; a NULL property fails every comparison
  // except IS NULL, so Text <> 'x' skips beta and Flag <> 1 selects nothing; AND binds tighter
  // than OR, so the second OR case keeps only alpha.
  const Case cases[] = {
      {"SELECT * FROM Test_Middle", "Gamma alpha beta m1"},
      {"select * from test_leaf", "Gamma alpha beta"},
      {"SELECT * FROM Test_Base WHERE Count > 5", "Gamma beta"},
      {"SELECT * FROM Test_Base WHERE Count >= 7 AND Count <= 7", "Gamma"},
      {"SELECT * FROM Test_Base WHERE 5 < Count", "Gamma beta"},
      {"SELECT * FROM Test_Base WHERE Count = '20'", "beta"},
      {"SELECT * FROM Test_Base WHERE Count = 3.0", "m1"},
      {"SELECT * FROM Test_Base WHERE Count < 1e1 AND Count > -1", "Gamma alpha m1"},
      {"SELECT * FROM Test_Base WHERE name = 'ALPHA'", "alpha"},
      {"SELECT * FROM Test_Base WHERE Name <> \"alpha\"", "Gamma beta m1"},
      {"SELECT * FROM Test_Base WHERE Name != 'alpha'", "Gamma beta m1"},
      {"SELECT * FROM Test_Base WHERE Name < 'B'", "alpha"},
      {"SELECT * FROM Test_Base WHERE Name >= 'gamma'", "Gamma m1"},
      {"SELECT * FROM Test_Leaf WHERE Text IS NULL", "beta"},
      {"SELECT * FROM Test_Leaf WHERE Text IS NOT NULL", "Gamma alpha"},
      {"SELECT * FROM Test_Leaf WHERE Text <> 'x'", "Gamma alpha"},  // NULL compares false
      {"SELECT * FROM Test_Leaf WHERE NOT Text = 'HELLO'", "Gamma beta"},
      {"SELECT * FROM Test_Leaf WHERE Text = 'it\\'s'", "Gamma"},
      {"SELECT * FROM Test_Leaf WHERE Big > 3000000000", "alpha"},
      {"SELECT * FROM Test_Leaf WHERE Small < 0", "alpha"},
      {"SELECT * FROM Test_Leaf WHERE Huge = 18446744073709551615", "alpha"},
      {"SELECT * FROM Test_Leaf WHERE Huge > -1", "Gamma alpha"},
      {"SELECT * FROM Test_Leaf WHERE Huge < 18446744073709551615", "Gamma"},
      {"SELECT * FROM Test_Leaf WHERE Ratio < 0", "beta"},
      {"SELECT * FROM Test_Leaf WHERE Ratio = 2.5", "alpha"},
      {"SELECT * FROM Test_Leaf WHERE Tags IS NOT NULL", "alpha"},
      {"SELECT * FROM Test_Middle WHERE Flag = TRUE", "m1"},
      {"SELECT * FROM Test_Middle WHERE Flag <> 1", ""},
      {"SELECT * FROM Test_Middle WHERE Flag IS NULL", "Gamma alpha beta"},
      {"SELECT * FROM Test_Base WHERE (Count = 1 OR Count = 20) AND NOT Name = 'beta'", "alpha"},
      {"SELECT * FROM Test_Base WHERE Count = 1 OR Count = 20 AND Name = 'x'", "alpha"},
      {"SELECT * FROM Test_Base WHERE NOT (Count = 1 OR Count = 20)", "Gamma m1"},
      {"SELECT * FROM Test_Middle WHERE __CLASS = 'test_middle'", "m1"},
      {"SELECT * FROM Test_Middle WHERE __SUPERCLASS = 'Test_Middle'", "Gamma alpha beta"},
      {"SELECT Name, Count FROM Test_Middle WHERE Count=3", "m1"},
      {"SELECT __RELPATH FROM Test_Leaf WHERE Count=1", "alpha"},
      {"SELECT * FROM Test_Pair", ""},
  };
  // Each case prints its query on failure, and an empty selection such as Test_Pair's must still
  // report S_OK.
  for (const Case& c : cases) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(names(c.query, &hr), c.names) << c.query;
    EXPECT_EQ(hr, S_OK) << c.query;
  }
}

TEST_F(InstanceQueryTest, QueriesThatCannotRunAnswerTheirStatus) {
  // A condition wrapped in 100 nested parentheses around Count = 1 must be refused as an invalid
  // query.
  const std::string deep = "SELECT * FROM Test_Leaf WHERE " + std::string(100, '(') + "Count = 1" +
                           std::string(100, ')');
  struct Case {
    const char* query;
    HRESULT expected;
  };
  // An unknown class answers WBEM_E_INVALID_CLASS even when the condition also names an unknown
  // property; every other case is WBEM_E_INVALID_QUERY, including literals of the wrong kind
  // ('abc' or TRUE against sint32, 5 against a string), a property only a subclass declares, and
  // comparisons on an array, an embedded object or __PATH.
  const Case cases[] = {
      {"SELECT * FROM No_Such_Class", status(WBEM_E_INVALID_CLASS)},
      {"SELECT * FROM No_Such_Class WHERE X = 1", status(WBEM_E_INVALID_CLASS)},
      {"", status(WBEM_E_INVALID_QUERY)},
      {"SELECT FROM Test_Leaf", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * Test_Leaf", status(WBEM_E_INVALID_QUERY)},
      {"SELECT Name, FROM Test_Leaf", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf extra", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE (Count = 1", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count = 1 AND", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Text = 'open", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count == 1", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count = 1abc", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count = NULL", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count IS 5", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count LIKE 5", status(WBEM_E_INVALID_QUERY)},
      {"SELECT Nope FROM Test_Leaf", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Nope = 1", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Nope IS NULL", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Base WHERE Text = 'x'", status(WBEM_E_INVALID_QUERY)},  // subclass's
      {"SELECT * FROM Test_Leaf WHERE Count = 'abc'", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Count = TRUE", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Name = 5", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Flag = 'yes'", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Tags = 'a'", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE Embedded = 'a'", status(WBEM_E_INVALID_QUERY)},
      {"SELECT * FROM Test_Leaf WHERE __PATH = 'x'", status(WBEM_E_INVALID_QUERY)},
      {deep.c_str(), status(WBEM_E_INVALID_QUERY)},
  };
  for (const Case& c : cases) {
    HRESULT hr = E_FAIL;
    // A refused query returns no objects at all.
    EXPECT_TRUE(query(c.query, &hr).empty()) << c.query;
    EXPECT_EQ(hr, c.expected) << c.query;
  }
  HRESULT hr = E_FAIL;
  // The language name is matched without regard to case: SQL is refused with
  // WBEM_E_INVALID_QUERY_TYPE, while wql runs.
  query("SELECT * FROM Test_Leaf", &hr, "SQL");
  EXPECT_EQ(hr, status(WBEM_E_INVALID_QUERY_TYPE));
  query("SELECT * FROM Test_Leaf", &hr, "wql");
  EXPECT_EQ(hr, S_OK);
}

TEST_F(InstanceQueryTest, ASelectListLeavesTheSelectedPropertiesAndTheKeys) {
  HRESULT hr = E_FAIL;
  // An instance of the subclass, selected through its superclass.
  const auto found = query("SELECT count FROM Test_Middle WHERE Name = 'alpha'", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(found.size(), 1u);
  IWbemClassObject* alpha = found.front().get();
  EXPECT_EQ(text(alpha, "Name"), "alpha");
  EXPECT_EQ(get(alpha, "Count").variant().lVal, 1);
  // A property left out of the select list is absent rather than null, so reading it fails with
  // WBEM_E_NOT_FOUND.
  for (const char* dropped : {"Text", "Flag", "Ratio"}) {
    get(alpha, dropped, &hr);
    EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND)) << dropped;
  }
  // System properties keep the instance's own class, Test_Leaf, not the queried Test_Middle, and
  // __RELPATH is built from the key Name.
  EXPECT_EQ(text(alpha, "__CLASS"), "Test_Leaf");
  EXPECT_EQ(text(alpha, "__RELPATH"), "Test_Leaf.Name=\"alpha\"");

  // SELECT * leaves every property.
  const auto all = query("SELECT * FROM Test_Leaf WHERE Count = 1", &hr);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(text(all.front().get(), "Text"), "Hello");
}

// What an asynchronous query hands to its sink.
class QuerySink final : public ComObject<DestroyAtZero<>, IWbemObjectSink> {
 public:
  // Records the Name of each object in a batch; count may exceed one, so every element up to count
  // is read.
  HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) noexcept override {
    for (LONG i = 0; i < count; ++i) names.push_back(text(objects[i], "Name"));
    return WBEM_S_NO_ERROR;
  }
  // Appends every status it receives, so the test can tell a single end from none or several.
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, HRESULT hr, BSTR, IWbemClassObject*) noexcept override {
    ended.push_back(hr);
    return WBEM_S_NO_ERROR;
  }
  std::vector<std::string> names;
  std::vector<HRESULT> ended;
};

TEST_F(InstanceQueryTest, AnAsynchronousQueryIndicatesItsInstancesAndEndsOnce) {
  ComPtr<QuerySink> sink = make<QuerySink>();
  // The checks right after the call expect delivery to be finished when ExecQueryAsync returns;
  // Count < 7 selects only alpha, since Gamma's 7 and beta's 20 fail it.
  EXPECT_EQ(services_->ExecQueryAsync(bstr("WQL").get(),
                                      bstr("SELECT Name FROM Test_Leaf WHERE Count < 7").get(), 0,
                                      nullptr, sink.get()),
            S_OK);
  EXPECT_EQ(sink->names, std::vector<std::string>{"alpha"});
  EXPECT_EQ(sink->ended, std::vector<HRESULT>{S_OK});

  ComPtr<QuerySink> refused = make<QuerySink>();
  // A refused query returns its status directly and indicates nothing.
  EXPECT_EQ(services_->ExecQueryAsync(bstr("WQL").get(), bstr("SELECT * FROM Nothing").get(), 0,
                                      nullptr, refused.get()),
            status(WBEM_E_INVALID_CLASS));
  EXPECT_TRUE(refused->names.empty());
}

}  // namespace
}  // namespace tessel::cim::testing
