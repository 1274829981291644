// Self-registration: every value is a narrow string written with the
// text's length, except the event-log source's supported types.
#include "server/registration.h"

#include "common/unique_resource.h"

namespace tessel::server {

namespace {

// Sets the string value `name` (null: the default value) of `key`.
bool setText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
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

std::string eventLogSourceKey(const std::string& name) {
  return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name;
}

bool registerServer(const ServerClassList& classes, const EventLogSource* source) {
  bool complete = true;
  for (const ServerClassRecord& record : classes) {
    if (UniqueHkey app = createKey(HKEY_CLASSES_ROOT, "APPID\\" + record.appId)) {
      complete &= setText(app.get(), nullptr, record.modulePath);
    } else {
      complete = false;
    }
    const std::string classKey = "CLSID\\" + record.clsid;
    if (UniqueHkey cls = createKey(HKEY_CLASSES_ROOT, classKey)) {
      complete &= setText(cls.get(), nullptr, record.description);
      complete &= setText(cls.get(), "AppID", record.appId);
    } else {
      complete = false;
    }
    if (UniqueHkey server = createKey(HKEY_CLASSES_ROOT, classKey + "\\LocalServer32")) {
      complete &= setText(server.get(), nullptr, record.modulePath);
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
    complete &= deleteKey(HKEY_CLASSES_ROOT, "APPID\\" + record.appId);
    complete &= deleteKey(HKEY_CLASSES_ROOT, "CLSID\\" + record.clsid + "\\LocalServer32");
    complete &= deleteKey(HKEY_CLASSES_ROOT, "CLSID\\" + record.clsid);
  }
  if (source != nullptr) complete &= deleteKey(HKEY_LOCAL_MACHINE, eventLogSourceKey(source->name));
  return complete;
}

}  // namespace tessel::server
