// The repository commands over IWbemServices.
#include "cimhost/repository_commands.h"

#include <algorithm>
#include <filesystem>

#include "cimhost/command_error.h"
#include "cimhost/objects.h"
#include "cimhost/value_text.h"
#include "common/text_conversion.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "platform/host/machine_state.h"
#include "sqlite/database.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/statement.h"

namespace tessel::cimhost {

namespace {

// The class `object`'s own Description qualifier; empty without one or
// when it is its superclass's.
std::string classDescription(IWbemClassObject* object) {
  ComPtr<IWbemQualifierSet> qualifiers;
  // A failure to read the qualifiers, or a missing Description, gives an empty text rather than an
  // error.
  if (FAILED(object->GetQualifierSet(qualifiers.put()))) return {};
  VariantHolder value;
  LONG flavor = 0;
  // A flavor with WBEM_FLAVOR_ORIGIN_PROPAGATED set marks a qualifier inherited from the
  // superclass, so only a description the class states itself is shown.
  if (FAILED(qualifiers->Get(WIDE("Description"), 0, value.receive(), &flavor)) ||
      (flavor & WBEM_FLAVOR_ORIGIN_PROPAGATED) != 0) {
    return {};
  }
  return wideToUtf8(variantToWide(value.get()));
}

// The instance at the `path` of a command; CommandError for a class path.
ComPtr<IWbemClassObject> instanceAt(IWbemServices* services, const std::string& path) {
  ComPtr<IWbemClassObject> object = objectAt(services, path);
  VariantHolder genus;
  // The result of Get is not checked. Any outcome other than a VT_I4 equal to WBEM_GENUS_INSTANCE,
  // including a missing value, leads to the CommandError below.
  object->Get(WIDE("__GENUS"), 0, genus.receive(), nullptr, nullptr);
  if (genus.type() != VT_I4 || genus.get().lVal != WBEM_GENUS_INSTANCE) {
    throw CommandError(path + ": names a class, not an instance");
  }
  return object;
}

// Verifies the event log's database in `stateDirectory` with SQLite's
// integrity check; raises CommandError naming the file and what to restore.
// The file, or empty when there is none yet.
std::filesystem::path checkEventLog(const std::filesystem::path& stateDirectory) {
  const std::filesystem::path file = stateDirectory / "eventlog" / "eventlog.db";
  std::error_code missing;
  // The error_code form makes an unreadable location count as absent rather than throw; the empty
  // path tells checkCommand that there was nothing to check.
  if (!std::filesystem::exists(file, missing)) return {};
  std::string problems;
  try {
    // The database is opened read-only, so the check never writes to the file.
    sqlite::Database db(file, sqlite::Database::Mode::kReadOnly);
    sqlite::Statement check(db, "PRAGMA integrity_check");
    // The integrity check yields a single "ok" row for a sound file, and otherwise one row per
    // problem; two problem rows "a" and "b" become "a; b".
    while (check.step()) {
      const std::string line = check.columnText(0);
      if (line != "ok") problems += (problems.empty() ? "" : "; ") + line;
    }
  } catch (const sqlite::SqliteError& error) {
    // Failures that SqliteError does not mark as damage are reported without the restore advice. A
    // damaged file's error text becomes the problem list instead.
    if (!error.damaged()) {
      throw CommandError("state directory " + stateDirectory.string() + ": " + error.what());
    }
    problems = error.what();
  }
  if (!problems.empty()) {
    throw CommandError("state directory " + stateDirectory.string() + ": " + file.string() +
                       " is damaged (" + problems + "): restore it from a backup");
  }
  return file;
}

}  // namespace

void checkCommand(const CommandContext& context) {
  // The hive was read before the command ran: a damaged one stopped it.
  const std::filesystem::path hive = host::registryHiveFile();
  // An empty path means there is no store yet, as the report text below shows.
  const std::filesystem::path repository = context.session.check();
  // The repository is checked before the event log; if either check raises, the report below is
  // never written.
  const std::filesystem::path eventLog = checkEventLog(host::machineStateDirectory());
  const auto named = [](const std::filesystem::path& file) {
    return file.empty() ? Datum::null() : Datum::string(file.string());
  };
  std::string text = repository.empty() ? "No repository store yet: nothing to check."
                                        : "Repository store " + repository.string() + " is sound.";
  text += eventLog.empty() ? "\nNo event log yet: nothing to check."
                           : "\nEvent log " + eventLog.string() + " is sound.";
  text += std::filesystem::exists(hive) ? "\nRegistry hive " + hive.string() + " is sound."
                                        : "\nNo registry hive yet: nothing to check.";
  context.report(
      text, {{"repository", named(repository)},
             {"eventlog", named(eventLog)},
             {"registry", named(std::filesystem::exists(hive) ? hive : std::filesystem::path())},
             {"sound", Datum::flag(true)}});
}

void compileCommand(const CommandContext& context) {
  const std::string& file = context.invocation.words[1];
  // The whole file is read before compiling, and the file name is passed along with its text.
  context.session.compile(readTextFile(file), file);
  context.report("Compiled " + file + " into the repository.", {{"compiled", Datum::string(file)}});
}

void classesCommand(const CommandContext& context) {
  const auto& words = context.invocation.words;
  std::vector<ComPtr<IWbemClassObject>> classes;
  // When a class is named, it comes first in the list, followed by its subclasses.
  if (words.size() > 1) classes.push_back(context.session.classObject(words[1]));
  const std::string superclass =
      classes.empty() ? std::string() : textOf(classes[0].get(), "__CLASS");
  for (auto& subclass : subclassesOf(context.session.services(), superclass))
    classes.push_back(std::move(subclass));
  Listing listing{{"Class", "Superclass", "Description"}, {}, "No classes."};
  for (const ComPtr<IWbemClassObject>& object : classes) {
    const std::string superclassName = textOf(object.get(), "__SUPERCLASS");
    const std::string description = classDescription(object.get());
    listing.rows.push_back(
        {{"Class", Datum::string(textOf(object.get(), "__CLASS"))},
         {"Superclass", superclassName.empty() ? Datum::null() : Datum::string(superclassName)},
         {"Description", description.empty() ? Datum::null() : Datum::string(description)}});
  }
  context.show(listing);
}

void instancesCommand(const CommandContext& context) {
  const std::string& className = context.invocation.words[1];
  const ComPtr<IWbemClassObject> klass = context.session.classObject(className);
  // The columns come from the class definition: __RELPATH, then the class's non-system properties.
  // Properties that only subclass instances have get no column, so tableText leaves them out.
  Listing listing{{"__RELPATH"}, {}, "No instances of " + className + "."};
  for (const PropertyView& view : propertiesOf(klass.get(), false)) {
    listing.columns.push_back(view.name);
  }
  for (const auto& instance : instancesOf(context.session.services(), className)) {
    listing.rows.push_back(recordOf(instance.get(), true));
  }
  context.show(listing);
}

void queryCommand(const CommandContext& context) {
  const std::string& query = context.invocation.words[1];
  Listing listing{{"__RELPATH"}, {}, "No instances."};
  for (const auto& instance : queryInstances(context.session.services(), query)) {
    // Instances of subclasses may bring properties of their own: the
    // columns are every property shown, in the order first seen.
    for (const PropertyView& view : propertiesOf(instance.get(), false)) {
      if (std::find(listing.columns.begin(), listing.columns.end(), view.name) ==
          listing.columns.end()) {
        listing.columns.push_back(view.name);
      }
    }
    // Rows from before a column was added simply lack it and show an empty cell there.
    listing.rows.push_back(recordOf(instance.get(), true));
  }
  context.show(listing);
}

void getCommand(const CommandContext& context) {
  const ComPtr<IWbemClassObject> object =
      objectAt(context.session.services(), context.invocation.words[1]);
  const std::vector<PropertyView> views = propertiesOf(object.get(), true);
  // JSON output is one flat record of names and values, system properties included, without the
  // Type column that the table adds.
  if (context.invocation.json) {
    Record record;
    for (const PropertyView& view : views) record.push_back({view.name, view.value});
    context.show(record);
    return;
  }
  Listing listing{{"Property", "Type", "Value"}, {}, "No properties."};
  for (const PropertyView& view : views) {
    listing.rows.push_back({{"Property", Datum::string(view.name)},
                            {"Type", Datum::string(typeName(view.type))},
                            {"Value", view.value}});
  }
  context.show(listing);
}

void createCommand(const CommandContext& context) {
  const auto& words = context.invocation.words;
  // The words are parsed before any lookup, so a malformed assignment raises UsageError before the
  // object manager is called.
  const std::vector<Assignment> assignments = parseAssignments(words, 2);
  const ComPtr<IWbemClassObject> klass = context.session.classObject(words[1]);
  const ComPtr<IWbemClassObject> instance = newInstance(klass.get(), assignments);
  // WBEM_FLAG_CREATE_ONLY makes the write fail when an instance with the same keys already exists.
  putInstance(context.session.services(), instance.get(), WBEM_FLAG_CREATE_ONLY);
  // The path is read from the local instance, whose keys were set from the assignments.
  const std::string path = textOf(instance.get(), "__RELPATH");
  context.report("Created " + path + ".", {{"created", Datum::string(path)}});
}

void setCommand(const CommandContext& context) {
  const auto& words = context.invocation.words;
  const std::vector<Assignment> assignments = parseAssignments(words, 2);
  // The assignments go into the fetched copy; if one fails, putInstance is never reached and the
  // copy is discarded.
  const ComPtr<IWbemClassObject> instance = instanceAt(context.session.services(), words[1]);
  applyAssignments(instance.get(), assignments);
  // WBEM_FLAG_UPDATE_ONLY makes the write fail when the instance no longer exists.
  putInstance(context.session.services(), instance.get(), WBEM_FLAG_UPDATE_ONLY);
  const std::string path = textOf(instance.get(), "__RELPATH");
  context.report("Changed " + path + ".", {{"changed", Datum::string(path)}});
}

void deleteCommand(const CommandContext& context) {
  const std::string& path = context.invocation.words[1];
  // The instance is fetched first so that a class path is refused before anything is deleted, and
  // so that its relative path can be read while it still exists.
  const ComPtr<IWbemClassObject> instance = instanceAt(context.session.services(), path);
  const std::string relative = textOf(instance.get(), "__RELPATH");
  deleteInstance(context.session.services(), path);
  context.report("Deleted " + relative + ".", {{"deleted", Datum::string(relative)}});
}

}  // namespace tessel::cimhost
