/*
 * Writes and removes the agent's COM class registration and its presence key in the registry,
 * either directly or by loading the module and calling the module's own registration exports.
 * agentClassKey builds the class key path from CLSID_AlertOnLanAgent, and every writer and remover
 * of the class uses it. removePresenceKey and removeClassKeys each delete only one half, which
 * gives the two half-installed states; removeAgentRegistration runs both.
 */
#include "standins/aolagent/agent_installation.h"

#include "aolprov/agent_contract.h"
#include "common/interface_id.h"

namespace tessel::aolagent {

namespace {

constexpr char kClassName[] = "Tessel Alert on LAN agent stand-in";

// The size counts one more byte than the text, so the terminating NUL is stored with the REG_SZ
// value.
bool setText(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Creates `path` under `root` and, when given, sets its default value.
bool writeKey(HKEY root, const std::string& path, const char* defaultValue,
              const char* threadingModel = nullptr) {
  HKEY key = nullptr;
  // RegCreateKeyExA opens the key if it already exists and creates any missing keys along `path`,
  // so writing over an earlier registration succeeds.
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool written = true;
  // A null defaultValue leaves the key's default value unset, which is how the presence key is
  // written.
  if (defaultValue != nullptr) written = setText(key, nullptr, defaultValue);
  if (written && threadingModel != nullptr) {
    written = setText(key, "ThreadingModel", threadingModel);
  }
  RegCloseKey(key);
  return written;
}

HRESULT callExport(const std::string& modulePath, const char* name) {
  // The module stays loaded only for the call to its export and is freed right after, whatever the
  // export returned.
  HMODULE module = LoadLibraryA(modulePath.c_str());
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using Entry = HRESULT(STDMETHODCALLTYPE*)();
  const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  const HRESULT result = entry == nullptr ? HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) : entry();
  FreeLibrary(module);
  return result;
}

}  // namespace

std::string agentClassKey() {
  LPOLESTR text = nullptr;
  std::string key = "CLSID\\";
  // If StringFromCLSID fails, the result is only "CLSID\"; otherwise each UTF-16 unit is narrowed
  // to one char, which a GUID string in braces allows.
  if (SUCCEEDED(StringFromCLSID(CLSID_AlertOnLanAgent, &text))) {
    for (const OLECHAR* c = text; *c != 0; ++c) key += static_cast<char>(*c);
    CoTaskMemFree(text);
  }
  return key;
}

HRESULT writeAgentRegistration(const std::string& modulePath) {
  const std::string classKey = agentClassKey();
  // The writes stop at the first failure, and keys written before it stay in place.
  if (!writeKey(HKEY_CLASSES_ROOT, classKey, kClassName) ||
      !writeKey(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", modulePath.c_str(), "Both") ||
      !writeKey(HKEY_LOCAL_MACHINE, aolprov::kAgentPresenceKey, nullptr)) {
    return kRegistrationFailed;
  }
  return S_OK;
}

HRESULT removeAgentRegistration() {
  // The results of the deletions are ignored, so missing keys still give S_OK.
  removeClassKeys();
  removePresenceKey();
  return S_OK;
}

HRESULT installAgent(const std::string& modulePath) {
  return callExport(modulePath, "DllRegisterServer");
}

HRESULT uninstallAgent(const std::string& modulePath) {
  return callExport(modulePath, "DllUnregisterServer");
}

void removePresenceKey() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, aolprov::kAgentPresenceKey);
  // The vendor's keys above it go when nothing else is left in them.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Intel\\Alert on LAN");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Intel");
}

void removeClassKeys() {
  const std::string classKey = agentClassKey();
  // The subkey goes first, because RegDeleteKeyA does not delete a key that still has subkeys.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey + "\\InprocServer32").c_str());
  RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey.c_str());
}

// The key is opened only to test that it exists, and it is closed at once.
bool presenceKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, aolprov::kAgentPresenceKey, 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

}  // namespace tessel::aolagent
