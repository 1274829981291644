// Apartments, process security, CLSID text, task memory, the class table
// and activation of the host's COM runtime.
//
// Apartments are counted per thread; a thread that never entered one may
// still use COM while the process's multithreaded apartment exists, as on
// the platform.  The class table holds one reference per registration and
// releases it on revocation, outside the table's lock, so that a class
// object's Release may call back into COM.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/com_runtime.h"
#include "platform/host/guid.h"
#include "platform/host/modules.h"
#include "platform/host/registry.h"
#include "platform/host/src/ascii.h"

namespace tessel::host {

namespace {

// The kind of apartment a thread has entered; None only while the thread's count is zero.
enum class Apartment { None, MultiThreaded, SingleThreaded };

// The count is the number of CoInitializeEx calls the thread has not yet undone; CoUninitialize
// resets the kind to None when the count drops to zero.
struct ThreadApartment {
  Apartment kind = Apartment::None;
  int count = 0;
};

// Each thread has its own copy, so no lock guards it.
thread_local ThreadApartment apartment;

// One entry per successful CoRegisterClassObject call; `object` holds the reference taken at
// registration until revocation.
struct Registration {
  DWORD cookie = 0;
  CLSID clsid{};
  IUnknown* object = nullptr;
  DWORD context = 0;
  DWORD flags = 0;
  bool suspended = false;  // withheld from other processes; this one still finds it
  bool used = false;       // a single-use registration that was handed out
};

// Process-wide COM state, created on first use and never destroyed.
struct ComState {
  std::mutex lock;
  int multiThreadedCount = 0;  // CoInitializeEx calls into the MTA not yet undone
  bool securitySet = false;
  // Cookies start at 1, so 0, which CoRegisterClassObject writes on failure, never names a
  // registration.
  DWORD nextCookie = 1;
  std::vector<Registration> table;
};

ComState& comState() noexcept {
  // The object is never deleted, so COM calls made while statics are destroyed at exit still find
  // it.
  static auto* const shared = new ComState;
  return *shared;
}

// The thread's own count is checked without the lock; otherwise the thread may proceed if any
// thread is still in the multithreaded apartment.
bool mayUseCom() {
  if (apartment.count > 0) return true;
  ComState& shared = comState();
  std::lock_guard guard(shared.lock);
  return shared.multiThreadedCount > 0;
}

// Parses "{8-4-4-4-12}" exactly.
bool parseClsid(const OLECHAR* text, CLSID& out) {
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  // The second digit of a pair is read only after the first is valid, and each separator and brace
  // test stops at a NUL, so a short string fails before any read past its end.
  if (text[0] != u'{') return false;
  int at = 1;
  unsigned char bytes[16] = {};
  int byte = 0;
  for (int group = 0; group < 5; ++group) {
    for (int i = 0; i < kGroups[group]; i += 2) {
      const int high = hexDigitValue(text[at]);
      const int low = high < 0 ? -1 : hexDigitValue(text[at + 1]);
      if (low < 0) return false;
      bytes[byte++] = static_cast<unsigned char>(high * 16 + low);
      at += 2;
    }
    if (group < 4 && text[at++] != u'-') return false;
  }
  if (text[at] != u'}' || text[at + 1] != 0) return false;
  // The first three fields are read from the text most significant byte first:
  // "{12345678-9ABC-..." gives Data1 0x12345678 and Data2 0x9ABC; the last eight bytes (groups
  // four and five) go to Data4 in text order.
  out.Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  out.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  out.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  std::memcpy(out.Data4, bytes + 8, 8);
  return true;
}

std::string clsidText(REFCLSID clsid) {
  OLECHAR wide[40];
  // 40 units hold the 38-unit braced form (32 digits, 4 dashes, 2 braces) and its NUL.
  StringFromGUID2(clsid, wide, 40);
  std::string text;
  // Each unit is cut to its low byte to form the narrow registry key name.
  for (const OLECHAR* c = wide; *c != 0; ++c) text += static_cast<char>(*c);
  return text;
}

// The class object of a registration in the table, with a reference added;
// null when none matches.
IUnknown* fromTable(REFCLSID clsid, DWORD context) {
  ComState& shared = comState();
  std::lock_guard guard(shared.lock);
  for (Registration& entry : shared.table) {
    // An entry matches when its context shares any bit with the requested one; suspended entries
    // still match, since suspension only withholds them from other processes.
    if (entry.clsid != clsid || entry.used || (entry.context & context) == 0) {
      continue;
    }
    // Without a multiple-use flag, the first lookup uses the entry up; it stays in the table until
    // revoked but is never handed out again.
    if ((entry.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0) entry.used = true;
    // The reference is added under the lock, so a concurrent revocation cannot release the object
    // before the caller holds its own reference.
    entry.object->AddRef();
    return entry.object;
  }
  return nullptr;
}

// The default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\<server>, or empty.
std::string serverPath(REFCLSID clsid, const char* server) {
  const std::string name = "CLSID\\" + clsidText(clsid) + "\\" + server;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return {};
  }
  // A value longer than MAX_PATH bytes makes the query fail with ERROR_MORE_DATA, and the path
  // comes back empty.
  std::string path(MAX_PATH, '\0');
  DWORD size = static_cast<DWORD>(path.size());
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // The string is trimmed to its first NUL, which the query appends after a string stored without
  // one.
  path.resize(std::strlen(path.c_str()));
  return path;
}

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

}  // namespace

}  // namespace tessel::host

using namespace tessel::host;

extern "C" HRESULT CoInitializeEx(LPVOID /*pvReserved*/, DWORD dwCoInit) {
  const Apartment wanted = (dwCoInit & COINIT_APARTMENTTHREADED) != 0 ? Apartment::SingleThreaded
                                                                      : Apartment::MultiThreaded;
  // A thread that asks for the other kind fails without changing its count; the call that finds
  // the count at zero chooses the kind.
  if (apartment.count > 0 && apartment.kind != wanted) return RPC_E_CHANGED_MODE;
  apartment.kind = wanted;
  if (wanted == Apartment::MultiThreaded) {
    ComState& shared = comState();
    std::lock_guard guard(shared.lock);
    // Nested calls are counted too, so each CoUninitialize can undo exactly one of them.
    ++shared.multiThreadedCount;
  }
  // Returns S_OK on the thread's first entry and S_FALSE on each nested one.
  return apartment.count++ == 0 ? S_OK : S_FALSE;
}

extern "C" void CoUninitialize() {
  // Calls beyond the thread's count are ignored.
  if (apartment.count == 0) return;
  if (apartment.kind == Apartment::MultiThreaded) {
    ComState& shared = comState();
    std::lock_guard guard(shared.lock);
    --shared.multiThreadedCount;
  }
  if (--apartment.count == 0) apartment.kind = Apartment::None;
}

extern "C" HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR /*pSecDesc*/, LONG /*cAuthSvc*/,
                                        SOLE_AUTHENTICATION_SERVICE* /*asAuthSvc*/,
                                        void* /*pReserved1*/, DWORD /*dwAuthnLevel*/,
                                        DWORD /*dwImpLevel*/, void* /*pAuthList*/,
                                        DWORD /*dwCapabilities*/, void* /*pReserved3*/) {
  ComState& shared = comState();
  std::lock_guard guard(shared.lock);
  // Only the first call in the process succeeds; none of the parameters are examined.
  if (shared.securitySet) return RPC_E_TOO_LATE;
  shared.securitySet = true;
  return S_OK;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  // A null string gives GUID_NULL with success; a malformed one gives GUID_NULL with
  // CO_E_CLASSSTRING.
  if (lpsz == nullptr) {
    *pclsid = GUID_NULL;
    return S_OK;
  }
  CLSID parsed{};
  if (!parseClsid(lpsz, parsed)) {
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  *pclsid = parsed;
  return S_OK;
}

extern "C" HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (lplpsz == nullptr) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(40 * sizeof(OLECHAR)));
  if (*lplpsz == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, 40);
  return S_OK;
}

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A zero-byte request is given one byte, so a successful call never returns null.
  return std::malloc(cb == 0 ? 1 : cb);
}

extern "C" void CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}

extern "C" HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                         DWORD flags, LPDWORD lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!mayUseCom()) return CO_E_NOTINITIALIZED;
  try {
    // The reference is taken before the lock; if push_back throws, the catch releases it again and
    // the cookie stays 0.
    pUnk->AddRef();
    ComState& shared = comState();
    std::lock_guard guard(shared.lock);
    Registration entry;
    entry.cookie = shared.nextCookie++;
    entry.clsid = rclsid;
    entry.object = pUnk;
    entry.context = dwClsContext;
    entry.flags = flags;
    entry.suspended = (flags & REGCLS_SUSPENDED) != 0;
    shared.table.push_back(entry);
    *lpdwRegister = entry.cookie;
    return S_OK;
  } catch (...) {
    pUnk->Release();
    return E_OUTOFMEMORY;
  }
}

extern "C" HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* released = nullptr;
  {
    ComState& shared = comState();
    std::lock_guard guard(shared.lock);
    for (auto it = shared.table.begin(); it != shared.table.end(); ++it) {
      if (it->cookie == dwRegister) {
        released = it->object;
        shared.table.erase(it);
        break;
      }
    }
  }
  // An unknown cookie, including one already revoked, gives E_INVALIDARG.
  if (released == nullptr) return E_INVALIDARG;
  released->Release();
  return S_OK;
}

extern "C" HRESULT CoResumeClassObjects() {
  ComState& shared = comState();
  std::lock_guard guard(shared.lock);
  // Resuming and suspending affect every registration in the table at once.
  for (Registration& entry : shared.table) entry.suspended = false;
  return S_OK;
}

extern "C" HRESULT CoSuspendClassObjects() {
  ComState& shared = comState();
  std::lock_guard guard(shared.lock);
  for (Registration& entry : shared.table) entry.suspended = true;
  return S_OK;
}

extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext,
                                    COSERVERINFO* /*pServerInfo*/, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!mayUseCom()) return CO_E_NOTINITIALIZED;
  try {
    // Registered class objects take precedence over the registry; the table's extra reference is
    // dropped once QueryInterface has taken its own.
    if (IUnknown* object = fromTable(rclsid, dwClsContext)) {
      const HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    }
    if ((dwClsContext & CLSCTX_INPROC_SERVER) != 0) {
      const std::string path = serverPath(rclsid, "InprocServer32");
      if (!path.empty()) {
        // Loaded for the rest of the process: the host offers no
        // CoFreeUnusedLibraries.
        HMODULE module = LoadLibraryA(path.c_str());
        if (module == nullptr) return CO_E_DLLNOTFOUND;
        const auto entry = reinterpret_cast<GetClassObjectEntry>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        if (entry == nullptr) return CO_E_ERRORINDLL;
        // The DLL's result and output are passed back unchanged.
        return entry(rclsid, riid, ppv);
      }
    }
    // The host cannot start a local server, so a registered one reports CO_E_SERVER_EXEC_FAILURE
    // rather than REGDB_E_CLASSNOTREG.
    if ((dwClsContext & CLSCTX_LOCAL_SERVER) != 0 && !serverPath(rclsid, "LocalServer32").empty()) {
      return CO_E_SERVER_EXEC_FAILURE;
    }
    return REGDB_E_CLASSNOTREG;
  } catch (...) {
    // This catches allocation failures from building the registry names and paths.
    return E_OUTOFMEMORY;
  }
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                    REFIID riid, LPVOID* ppv) {
  // Unlike CoGetClassObject, a null ppv gives E_POINTER here.
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  // The output is cleared on failure, so the caller is never left with a partial result.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
