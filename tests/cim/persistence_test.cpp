// The repository store: what is written through PutInstance, deleted
// through DeleteInstance or compiled as MOF comes back when an object
// manager starts again on the same store, after the schema.  The cases run
// on the in-memory store, and on the host build on the SQLite store too.
#include <filesystem>
#include <functional>
#include <random>

#include "cim/internal/class_object.h"
#include "cim/memory_store.h"
#include "cim_test_support.h"
#ifndef _WIN32
#include "cim/sqlite_store.h"
#endif

namespace tessel::cim::testing {
namespace {

// A fresh directory under the temporary directory, removed afterwards.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("tessel-cim-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The fixture schema plus one instance that the schema itself creates.
constexpr char kSchemaInstance[] =
    "instance of Test_Pair { Label = \"from schema\"; Number = 1; On = TRUE; };";

// Makes the store a test restarts on: one in memory, or a database file.
struct StoreKind {
  const char* name;
  std::function<std::shared_ptr<RepositoryStore>(const std::filesystem::path& directory)> open;
};

void PrintTo(const StoreKind& kind, std::ostream* out) {
  *out << kind.name;
}

class PersistenceTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // An object manager on the fixture schema and the test's store.
  std::unique_ptr<ObjectManager> start(std::optional<MofError>* storeError = nullptr) {
    if (!store_ || std::string(GetParam().name) != "memory")
      store_ = GetParam().open(directory_.path());
    auto manager = std::make_unique<ObjectManager>();
    EXPECT_FALSE(manager->compileMof(kFixtureMof, "fixture.mof"));
    EXPECT_FALSE(manager->compileMof(kSchemaInstance, "schema-instances.mof"));
    const auto error = manager->openStore(store_);
    if (storeError != nullptr) {
      *storeError = error;
    } else {
      EXPECT_FALSE(error) << error->text();
    }
    return manager;
  }

  TemporaryDirectory directory_;
  std::shared_ptr<RepositoryStore> store_;
};

TEST_P(PersistenceTest, WrittenAndDeletedInstancesSurviveARestart) {
  ComPtr<IWbemClassObject> written;
  {
    auto manager = start();
    ComPtr<IWbemServices> services = manager->services();
    written = spawn(services.get(), "Test_Leaf");
    put(written.get(), "Name", Value::fromString(utf8ToWide("kept \"\xC3\xA9\" \\ tab\t")));
    put(written.get(), "Count", Value::null());  // null where the class gives 7
    put(written.get(), "Small", Value::fromI2(-3));
    put(written.get(), "Big", Value::fromI4(-1));
    put(written.get(), "Flag", Value::fromBool(true));
    put(written.get(), "When", Value::fromString(w("20030101000000.000000+000")));
    put(written.get(), "Tags", Value::fromStrings({w("a"), w("b,c")}));
    put(written.get(), "Huge", Value::fromString(w("18446744073709551615")));
    put(written.get(), "Ratio", Value::fromR8(0.1));
    ComPtr<IWbemClassObject> inner = spawn(services.get(), "Test_Pair");
    put(inner.get(), "Label", Value::fromString(w("inner")));
    put(written.get(), "Embedded", Value::fromUnknown(inner.get()));
    ASSERT_EQ(services->PutInstance(written.get(), 0, nullptr, nullptr), S_OK);

    ComPtr<IWbemClassObject> temporary = spawn(services.get(), "Test_Leaf");
    put(temporary.get(), "Name", Value::fromString(w("temporary")));
    ASSERT_EQ(services->PutInstance(temporary.get(), 0, nullptr, nullptr), S_OK);
    const UniqueBstr temporaryPath = bstr("Test_Leaf.Name=\"temporary\"");
    ASSERT_EQ(services->DeleteInstance(temporaryPath.get(), 0, nullptr, nullptr), S_OK);
    const UniqueBstr schemaPath = bstr("Test_Pair.Label=\"from schema\",Number=1,On=TRUE");
    ASSERT_EQ(services->DeleteInstance(schemaPath.get(), 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(manager->storeError(), "");
  }

  auto manager = start();
  ComPtr<IWbemServices> services = manager->services();
  const auto leaves = enumerate(services.get(), "Test_Leaf");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]->CompareTo(kCompareIgnoreObjectSource, written.get()), status(WBEM_S_SAME));
  EXPECT_EQ(get(leaves[0].get(), "Count").type(), VT_NULL);
  EXPECT_TRUE(
      enumerate(services.get(), "Test_Pair").empty());  // the schema's instance stays deleted

  // Writing it again takes the deletion back.
  ComPtr<IWbemClassObject> pair = spawn(services.get(), "Test_Pair");
  put(pair.get(), "Label", Value::fromString(w("from schema")));
  put(pair.get(), "Number", Value::fromI4(1));
  put(pair.get(), "On", Value::fromBool(true));
  ASSERT_EQ(services->PutInstance(pair.get(), 0, nullptr, nullptr), S_OK);
  services.reset();
  manager = start();
  EXPECT_EQ(enumerate(manager->services().get(), "Test_Pair").size(), 1u);
}

// MOF applied as mofcomp applies it to WMI's repository: a compiled class
// and instance are kept without the file; "instance of" over an existing
// instance updates it; "#pragma deleteinstance" deletes what PutInstance
// wrote; a class with instances is redefined only under forceupdate.
// Enumeration answers instances in the order they were first written, and
// so it does after a restart: "the first record" of a class stays the same
// record.  Rewriting an instance keeps its place.
TEST_P(PersistenceTest, EnumerationKeepsCreationOrderAcrossARestart) {
  {
    auto manager = start();
    ComPtr<IWbemServices> services = manager->services();
    for (const char* name : {"charlie", "alpha", "bravo", "charlie"}) {
      ComPtr<IWbemClassObject> leaf = spawn(services.get(), "Test_Leaf");
      ASSERT_EQ(put(leaf.get(), "Name", Value::fromString(w(name))), S_OK);
      ASSERT_EQ(services->PutInstance(leaf.get(), 0, nullptr, nullptr), S_OK);
    }
  }
  for (int run = 0; run < 2; ++run) {
    auto manager = start();
    ComPtr<IWbemServices> services = manager->services();
    std::vector<std::string> names;
    for (const auto& leaf : enumerate(services.get(), "Test_Leaf"))
      names.push_back(text(leaf.get(), "Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"charlie", "alpha", "bravo"})) << "run " << run;
  }
}

TEST_P(PersistenceTest, CompiledMofIsKeptWithoutItsFile) {
  {
    auto manager = start();
    ASSERT_FALSE(
        manager->compileMof("class Test_Kept { [key] string Id; uint32 Level; };\n"
                            "instance of Test_Kept { Id = \"a\"; Level = 1; };\n"
                            "instance of Test_Kept { Id = \"b\"; Level = 1; };\n",
                            "kept.mof"));
    ComPtr<IWbemClassObject> made = spawn(manager->services().get(), "Test_Kept");
    put(made.get(), "Id", Value::fromString(w("made")));
    ASSERT_EQ(manager->services()->PutInstance(made.get(), 0, nullptr, nullptr), S_OK);
    ASSERT_FALSE(
        manager->compileMof("instance of Test_Kept { Id = \"a\"; Level = 2; };\n"
                            "#pragma deleteinstance(\"Test_Kept.Id=\\\"made\\\"\", FAIL)\n",
                            "update.mof"));

    const auto refused =
        manager->compileMof("class Test_Kept { [key] string Id; string Other; };", "redefine.mof");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message.find("'Test_Kept' cannot be redefined: it has 2 instances"),
              std::string::npos)
        << refused->text();
    EXPECT_EQ(refused->file, "redefine.mof");
  }
  auto manager = start();
  ComPtr<IWbemServices> services = manager->services();
  const auto kept = enumerate(services.get(), "Test_Kept");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(text(kept[0].get(), "Id"), "a");
  EXPECT_EQ(get(kept[0].get(), "Level").variant().lVal, 2);
  EXPECT_EQ(text(kept[1].get(), "Id"), "b");

  ASSERT_FALSE(
      manager->compileMof("#pragma classflags(\"forceupdate\")\n"
                          "class Test_Kept { [key] string Id; string Note = \"new\"; };",
                          "force.mof"));
  services.reset();
  manager = start();
  const auto carried = enumerate(manager->services().get(), "Test_Kept");
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(text(carried[0].get(), "Note"), "new");
  HRESULT hr = S_OK;
  get(carried[0].get(), "Level", &hr);
  EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND));
}

// A file with an error anywhere changes nothing, in memory or in the store.
TEST_P(PersistenceTest, AFileWithAnErrorKeepsNothing) {
  {
    auto manager = start();
    const auto error = manager->compileMof(
        "class Test_Lost { [key] string Id; };\n"
        "instance of Test_Lost { Id = \"x\"; };\n"
        "instance of Test_Lost { Id = 5; };\n",
        "broken.mof");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 3);
  }
  auto manager = start();
  EXPECT_FALSE(getObject(manager->services().get(), "Test_Lost"));
}

std::shared_ptr<RepositoryStore> memoryStore(const std::filesystem::path&) {
  return std::make_shared<MemoryStore>();
}

#ifndef _WIN32
std::shared_ptr<RepositoryStore> sqliteStore(const std::filesystem::path& directory) {
  return std::make_shared<SqliteStore>(directory / "repository.db", false);
}
INSTANTIATE_TEST_SUITE_P(Stores, PersistenceTest,
                         ::testing::Values(StoreKind{"memory", memoryStore},
                                           StoreKind{"sqlite", sqliteStore}),
                         [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Stores, PersistenceTest,
                         ::testing::Values(StoreKind{"memory", memoryStore}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// A store that refuses every change, as a full disk does.
class RefusingStore : public MemoryStore {
 public:
  void putInstance(WideView, WideView, std::string_view) override { fail("disk full"); }
  void deleteInstance(WideView, WideView, WideView) override { fail("disk full"); }
};

TEST(StoreFailureTest, AChangeTheStoreRefusesIsNotMade) {
  ObjectManager manager;
  ASSERT_FALSE(manager.compileMof(kFixtureMof, "fixture.mof"));
  ASSERT_FALSE(manager.compileMof(kSchemaInstance, "schema-instances.mof"));
  ASSERT_FALSE(manager.openStore(std::make_shared<RefusingStore>()));
  ComPtr<IWbemServices> services = manager.services();
  ComPtr<IWbemClassObject> leaf = spawn(services.get(), "Test_Leaf");
  put(leaf.get(), "Name", Value::fromString(w("lost")));
  EXPECT_EQ(services->PutInstance(leaf.get(), 0, nullptr, nullptr), status(WBEM_E_FAILED));
  EXPECT_EQ(manager.storeError(), "disk full");
  EXPECT_TRUE(enumerate(services.get(), "Test_Leaf").empty());
  const UniqueBstr schemaPath = bstr("Test_Pair.Label=\"from schema\",Number=1,On=TRUE");
  EXPECT_EQ(services->DeleteInstance(schemaPath.get(), 0, nullptr, nullptr), status(WBEM_E_FAILED));
  EXPECT_EQ(enumerate(services.get(), "Test_Pair").size(), 1u);
  const auto compiled =
      manager.compileMof("instance of Test_Leaf { Name = \"also lost\"; };", "x.mof");
  ASSERT_TRUE(compiled);
  EXPECT_NE(compiled->message.find("not saved: disk full"), std::string::npos) << compiled->text();
}

}  // namespace
}  // namespace tessel::cim::testing
