// The repository file: instances written through PutInstance and deleted
// through DeleteInstance come back at the next start, after the schema.
#include "cim/persistence.h"

#include <filesystem>
#include <random>

#include "cim_test_support.h"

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

std::unique_ptr<ObjectManager> start(const std::filesystem::path& file,
                                     std::optional<MofError>* repositoryError = nullptr) {
  auto manager = std::make_unique<ObjectManager>();
  EXPECT_FALSE(manager->compileMof(kFixtureMof, "fixture.mof"));
  EXPECT_FALSE(manager->compileMof(kSchemaInstance, "schema-instances.mof"));
  const auto error = manager->openRepositoryFile(file);
  if (repositoryError != nullptr) {
    *repositoryError = error;
  } else {
    EXPECT_FALSE(error) << error->text();
  }
  return manager;
}

TEST(PersistenceTest, WrittenAndDeletedInstancesSurviveARestart) {
  TemporaryDirectory directory;
  const std::filesystem::path file = directory.path() / "repository.mof";
  ComPtr<IWbemClassObject> written;
  {
    auto manager = start(file);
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
    EXPECT_EQ(manager->lastSaveError(), "");
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "repository.mof.tmp"));

  auto manager = start(file);
  ComPtr<IWbemServices> services = manager->services();
  const auto leaves = enumerate(services.get(), "Test_Leaf");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]->CompareTo(kCompareIgnoreObjectSource, written.get()), status(WBEM_S_SAME));
  EXPECT_EQ(get(leaves[0].get(), "Count").type(), VT_NULL);
  EXPECT_TRUE(enumerate(services.get(), "Test_Pair").empty());  // the schema's instance stays deleted

  // Writing it again takes the deletion back.
  ComPtr<IWbemClassObject> pair = spawn(services.get(), "Test_Pair");
  put(pair.get(), "Label", Value::fromString(w("from schema")));
  put(pair.get(), "Number", Value::fromI4(1));
  put(pair.get(), "On", Value::fromBool(true));
  ASSERT_EQ(services->PutInstance(pair.get(), 0, nullptr, nullptr), S_OK);
  services.reset();
  manager = start(file);
  EXPECT_EQ(enumerate(manager->services().get(), "Test_Pair").size(), 1u);
}

TEST(PersistenceTest, AFileThatDoesNotCompileIsLeftAlone) {
  TemporaryDirectory directory;
  const std::filesystem::path file = directory.path() / "repository.mof";
  std::string error;
  ASSERT_TRUE(writeFileAtomically(file, "instance of Test_Leaf { Name = ; };", &error)) << error;

  std::optional<MofError> refused;
  auto manager = start(file, &refused);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->line, 1);
  ComPtr<IWbemClassObject> leaf = spawn(manager->services().get(), "Test_Leaf");
  put(leaf.get(), "Name", Value::fromString(w("x")));
  ASSERT_EQ(manager->services()->PutInstance(leaf.get(), 0, nullptr, nullptr), S_OK);
  std::string text;
  ASSERT_TRUE(readFile(file, &text, &error));
  EXPECT_EQ(text, "instance of Test_Leaf { Name = ; };");
}

}  // namespace
}  // namespace tessel::cim::testing
