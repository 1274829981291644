// Stand-in installation and journals.  Every check (the built modules are
// there, the journal is known, the count is a number) runs before the
// first write.
#include "cimhost/standin_commands.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cimhost/command_error.h"
#include "cimhost/commands.h"
#include "cimhost/output.h"
#include "common/unique_resource.h"
#include "platform/host/machine_state.h"
#include "platform/platform.h"
#include "standins/common/journal_format.h"

#ifndef CIMHOST_STANDIN_INSTALL_DIR
#error "CIMHOST_STANDIN_INSTALL_DIR names the built stand-ins' install folder"
#endif
#ifndef CIMHOST_STANDIN_SMS_DIR
#error "CIMHOST_STANDIN_SMS_DIR names the folder of the built SMS client stand-in"
#endif

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {

// Key paths under HKEY_LOCAL_MACHINE; the install command writes one value in each and the remove
// command deletes that same value again.
constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";
constexpr char kEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kOverseerKey[] = "SOFTWARE\\Ardent\\Overseer\\CurrentVersion";
// A Windows-style folder, turned into a path on this host by host::hostPathOf when files are
// copied or deleted.
constexpr char kSmsFolder[] = "C:\\windows\\ms\\sms\\core\\bin";

// One file to copy: `from` is the built module on this host, `to` the Windows-style folder it goes
// into under the same file name.
struct Placed {
  fs::path from;
  std::string to;  // Windows-style folder
};

// The files "standins install" places: the modules of the built ci folder
// (console adapter, Overseer library, message modules) and the SMS client.
std::vector<Placed> placedFiles() {
  // Four modules from the ci subfolder of the install directory, then one from the second build
  // folder; both commands walk this same list, so removal deletes exactly the files that
  // installation placed.
  std::vector<Placed> files;
  const fs::path ci = fs::path(CIMHOST_STANDIN_INSTALL_DIR) / "ci";
  for (const char* name : {"lumenevent.so", "ovrevent.so", "tesselnlven.so", "tesselnlvde.so"}) {
    files.push_back({ci / name, std::string(kStandinInstallDirectory) + "\\ci"});
  }
  files.push_back({fs::path(CIMHOST_STANDIN_SMS_DIR) / "smscstat.so", kSmsFolder});
  return files;
}

// Opens the key, creating it and any missing parents when absent, and writes `value` as REG_SZ;
// each failure raises CommandError naming the key, and UniqueHkey closes the key on every path.
void setValue(const char* keyName, const char* name, const std::string& value) {
  UniqueHkey key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    throw CommandError(std::string("cannot write HKLM\\") + keyName);
  }
  // REG_SZ data carries its terminating NUL in its size: "C:\ProgramData\epx" has 18 characters
  // and is written as 19 bytes.
  const std::string data = value + '\0';
  if (RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
    throw CommandError(std::string("cannot write HKLM\\") + keyName + " " + name);
  }
}

// A missing key or value is no error, and RegDeleteValueA's result is not checked, so removal also
// succeeds on a machine where nothing was installed.
void removeValue(const char* keyName, const char* name) {
  UniqueHkey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(key.get(), name);
}

struct Journal {
  const char* name;    // as the command names it
  const char* folder;  // under the Windows directory, or the desktop
  const char* file;
};

// Looked up by `name` in journalCommand; the entry without a folder resolves to the desktop
// journal instead of a path under the Windows directory.
constexpr Journal kJournals[] = {
    {"lumen", "standins", "lumenevent.journal"},
    {"sms", "standins", "smscstat.journal"},
    {"ovr", "standins", "ovrevent.journal"},
    {"desktop", nullptr, "Default.journal"},
};

// E.g. {"sms", "standins", "smscstat.journal"} becomes C:\windows\standins\smscstat.journal,
// mapped to this host's file system.
fs::path journalPath(const Journal& journal) {
  if (journal.folder == nullptr) return host::desktopJournalPath();
  return host::hostPathOf(std::string("C:\\windows\\") + journal.folder + "\\" + journal.file);
}

}  // namespace

// All sources are checked in a first pass, so a module that is not built stops the command before
// any folder, file or registry value is touched.
void standinsInstallCommand(const Invocation& invocation, std::string& output) {
  const std::vector<Placed> files = placedFiles();
  for (const Placed& file : files) {
    std::error_code error;
    if (!fs::is_regular_file(file.from, error)) {
      throw CommandError("the stand-in " + file.from.string() +
                         " is not built (build the target tessel_standins)");
    }
  }
  for (const Placed& file : files) {
    const fs::path folder = host::hostPathOf(file.to);
    // create_directories and copy_file here use their throwing overloads, so a failure raises
    // std::filesystem::filesystem_error rather than CommandError, possibly after earlier files
    // were copied.
    fs::create_directories(folder);
    const fs::path target = folder / file.from.filename();
    // A new file, never one written over: a process may have the old one
    // loaded.
    std::error_code ignored;
    fs::remove(target, ignored);
    fs::copy_file(file.from, target);
    appendReport(output, invocation.json,
                 "Installed " + file.to + "\\" + file.from.stem().string() + ".dll",
                 {{"file", Datum::string(file.to + "\\" + file.from.stem().string() + ".dll")}});
  }
  // Written only after every file is in place; a failed write raises CommandError with the files
  // already copied and any earlier values already set.
  setValue(kSuiteKey, "TESSELPATH", kStandinInstallDirectory);
  setValue(kEnvironmentKey, "EPX_DATDIR", "C:\\ProgramData\\epx");
  setValue(kOverseerKey, "Agent", "C:\\Program Files\\Overseer\\agent");
  appendReport(output, invocation.json,
               std::string("Set TESSELPATH=") + kStandinInstallDirectory +
                   ", the machine-wide EPX_DATDIR and Overseer's \"Agent\"; programs started "
                   "from now on see the endpoint and the agent.",
               {{"TESSELPATH", Datum::string(kStandinInstallDirectory)},
                {"EPX_DATDIR", Datum::string("C:\\ProgramData\\epx")},
                {"Agent", Datum::string("C:\\Program Files\\Overseer\\agent")}});
}

// Every error is ignored, so the command reports removal even when files or values were already
// absent.
void standinsRemoveCommand(const Invocation& invocation, std::string& output) {
  for (const Placed& file : placedFiles()) {
    std::error_code ignored;
    fs::remove(host::hostPathOf(file.to) / file.from.filename(), ignored);
  }
  removeValue(kSuiteKey, "TESSELPATH");
  removeValue(kEnvironmentKey, "EPX_DATDIR");
  removeValue(kOverseerKey, "Agent");
  appendReport(output, invocation.json,
               "Removed the stand-ins' modules, TESSELPATH, EPX_DATDIR and Overseer's \"Agent\".",
               {{"removed", Datum::flag(true)}});
}

void journalCommand(const Invocation& invocation, std::string& output) {
  // at() raises std::out_of_range when the command has no second word.
  const std::string& which = invocation.words.at(1);
  const Journal* journal = nullptr;
  for (const Journal& candidate : kJournals) {
    if (which == candidate.name) journal = &candidate;
  }
  if (journal == nullptr) {
    throw UsageError("journal needs lumen, sms, ovr or desktop, not \"" + which + "\"");
  }
  // 0 means no limit: every record in the journal is shown.
  std::size_t count = 0;
  if (const auto text = option(invocation, "count")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
    // strtoull accepts a leading '-' and negates the result, hence the explicit check; "5x" stops
    // `end` at 'x', and "", "0" and "-3" are refused too.
    if (text->empty() || *end != '\0' || (*text)[0] == '-' || value == 0) {
      throw UsageError("--count needs a positive number, not \"" + *text + "\"");
    }
    count = static_cast<std::size_t>(value);
  }
  std::vector<journal::Record> records;
  // A journal file that does not exist yields an empty stream and so no records.
  std::ifstream in(journalPath(*journal), std::ios::binary);
  std::string line;
  // Blank lines are skipped; each other line becomes one record through journal::parse.
  while (std::getline(in, line)) {
    if (!line.empty()) records.push_back(journal::parse(line));
  }
  // Keeps only the newest `count` records: 10 records with --count 3 erase the first 7 and leave
  // records 8 to 10.
  if (count != 0 && records.size() > count) records.erase(records.begin(), records.end() - count);

  // In JSON every field is shown as a string, including the _hex fields that the text form leaves
  // out.
  if (invocation.json) {
    std::vector<Record> rows;
    for (const journal::Record& record : records) {
      Record row;
      for (const auto& [name, value] : record) row.push_back({name, Datum::string(value)});
      rows.push_back(std::move(row));
    }
    output += jsonText(rows) + "\n";
    return;
  }
  if (records.empty()) {
    output += "No entries.\n";
    return;
  }
  // The console adapter's journal shows the line it received; the others
  // every field but the raw bytes, one call per line.
  for (const journal::Record& record : records) {
    // Only the console adapter's ProcessEvent records are shortened to their "line" field; its
    // other calls print like the rest.
    if (which == "lumen" && journal::value(record, "call") == "ProcessEvent") {
      output += journal::value(record, "line") + "\n";
      continue;
    }
    std::string text;
    for (const auto& [name, value] : record) {
      // Skips fields whose names end in "_hex"; the length test keeps a field named exactly
      // "_hex", whose name is no longer than the suffix.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, "_hex") == 0) continue;
      if (!text.empty()) text += "  ";
      // Fields are separated by two spaces, each value passed through journal::escaped.
      text += name + "=" + journal::escaped(value);
    }
    output += text + "\n";
  }
}

}  // namespace tessel::cimhost
