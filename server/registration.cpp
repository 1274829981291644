// Self-registration: every value is a narrow string written with its
// terminating NUL, as the registry expects of REG_SZ data, except the
// event-log source's supported types.  The class keys go to the machine's
// own class store (HKEY_LOCAL_MACHINE\SOFTWARE\Classes): a write through
// HKEY_CLASSES_ROOT lands in the user's hive when a key of that name exists
// there, where a server started by WMI never looks.
#include "server/registration.h"

#include "common/unique_resource.h"

namespace tessel::server {

namespace {

// Sets the string value `name` (null: the default value) of `key`.
bool setText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Creates or opens `subKey` under `root`; an empty holder when it cannot.
UniqueHkey createKey(HKEY root, const std::string& subKey) {
  UniqueHkey key;
  if (RegCreateKeyA(root, subKey.c_str(), key.put()) != ERROR_SUCCESS) key.release();
  return key;
}

// Deletes `subKey` under `root`; true when it is gone, also when it was
// never there.
bool deleteKey(HKEY root, const std::string& subKey) {
  const LSTATUS status = RegDeleteKeyA(root, subKey.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::string machineClassesKey(const std::string& subKey) {
  return "SOFTWARE\\Classes\\" + subKey;
}

std::string localServerCommand(const std::string& modulePath) {
  return '"' + modulePath + '"';
}

std::string eventLogSourceKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name;
}

bool registerServer(const ServerClassList& classes, const EventLogSource* source) {
  bool complete = true;
  for (const ServerClassRecord& record : classes) {
    if (UniqueHkey app =
            createKey(HKEY_LOCAL_MACHINE, machineClassesKey("APPID\\" + record.appId))) {
      complete &= setText(app.get(), nullptr, record.modulePath);
    } else {
      complete = false;
    }
    const std::string classKey = machineClassesKey("CLSID\\" + record.clsid);
    if (UniqueHkey cls = createKey(HKEY_LOCAL_MACHINE, classKey)) {
      complete &= setText(cls.get(), nullptr, record.description);
      complete &= setText(cls.get(), "AppID", record.appId);
    } else {
      complete = false;
    }
    // COM hands the default value plus " -Embedding" to CreateProcess as a
    // command line: unquoted, a path with a blank would be cut there (and a
    // program named like its first part would run instead).
    // ServerExecutable names the program itself.
    if (UniqueHkey server = createKey(HKEY_LOCAL_MACHINE, classKey + "\\LocalServer32")) {
      complete &= setText(server.get(), nullptr, localServerCommand(record.modulePath));
      complete &= setText(server.get(), "ServerExecutable", record.modulePath);
    } else {
      complete = false;
    }
  }
  if (source != nullptr && !classes.empty()) {
    if (UniqueHkey key = createKey(HKEY_LOCAL_MACHINE, eventLogSourceKey(source->name))) {
      complete &= setText(key.get(), "EventMessageFile", classes.front().modulePath);
      complete &= RegSetValueExA(key.get(), "TypesSupported", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&source->typesSupported),
                                 sizeof source->typesSupported) == ERROR_SUCCESS;
    } else {
      complete = false;
    }
  }
  return complete;
}

bool unregisterServer(const ServerClassList& classes, const EventLogSource* source) {
  bool complete = true;
  for (const ServerClassRecord& record : classes) {
    const std::string classKey = machineClassesKey("CLSID\\" + record.clsid);
    complete &= deleteKey(HKEY_LOCAL_MACHINE, machineClassesKey("APPID\\" + record.appId));
    complete &= deleteKey(HKEY_LOCAL_MACHINE, classKey + "\\LocalServer32");
    complete &= deleteKey(HKEY_LOCAL_MACHINE, classKey);
  }
  if (source != nullptr) complete &= deleteKey(HKEY_LOCAL_MACHINE, eventLogSourceKey(source->name));
  return complete;
}

}  // namespace tessel::server
