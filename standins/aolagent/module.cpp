// The agent stand-in as an in-process COM server: its class factory, the
// four exports of an in-process server, and its registration, which also
// writes and removes the agent's presence key.
#include <atomic>
#include <string>

#include "common/com_object.h"
#include "common/entry_guard.h"
#include "common/interface_id.h"
#include "platform/platform.h"
#include "standins/aolagent/agent_installation.h"
#include "standins/aolagent/agent_object.h"
#include "standins/aolagent/agent_store.h"
#include "standins/aolagent/sink_registry.h"

#ifdef _WIN32
// Exported through aolagent.def.
#define AGENT_EXPORT extern "C"
#else
#define AGENT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace tessel::aolagent {

namespace {

std::atomic<long> serverLocks{0};

// The name the journal gives a requested interface.
std::string interfaceName(REFIID riid) {
  if (riid == interfaceId<IAgentConfig>()) return "IAgentConfig";
  if (riid == interfaceId<IAgentNotify>()) return "IAgentNotify";
  if (riid == interfaceId<IAgentControl>()) return "IAgentControl";
  if (riid == IID_IUnknown) return "IUnknown";
  if (riid == IID_IDispatch) return "IDispatch";
  LPOLESTR text = nullptr;
  std::string name = "{?}";
  if (SUCCEEDED(StringFromCLSID(riid, &text))) {
    name.clear();
    for (const OLECHAR* c = text; *c != 0; ++c) name += static_cast<char>(*c);
    CoTaskMemFree(text);
  }
  return name;
}

class AgentFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory is static: its count does not decide its life.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                           void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return guarded(
        [&]() -> HRESULT {
          IAgentConfig* object = new AgentObject;
          object->AddRef();
          const HRESULT result = object->QueryInterface(riid, out);
          object->Release();  // destroys the object when the interface was refused
          try {
            appendJournal("create " + interfaceName(riid) +
                          (SUCCEEDED(result) ? std::string() : std::string(" -> E_NOINTERFACE")));
          } catch (...) {
            // A creation the journal cannot record does not happen.
            if (*out != nullptr) static_cast<IUnknown*>(*out)->Release();
            *out = nullptr;
            throw;
          }
          return result;
        },
        kComStatusMap);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
    if (lock) {
      ++serverLocks;
    } else {
      --serverLocks;
    }
    return S_OK;
  }
};

AgentFactory factory;

}  // namespace

}  // namespace tessel::aolagent

using namespace tessel;
using namespace tessel::aolagent;

// The class factory of the agent's class; CLASS_E_CLASSNOTAVAILABLE for any
// other class.
AGENT_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_AlertOnLanAgent) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

// S_OK once no object, server lock or held callback keeps the module.
AGENT_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  const bool busy =
      liveAgentObjects() > 0 || serverLocks.load() > 0 || SinkRegistry::instance().holding();
  return busy ? S_FALSE : S_OK;
}

// Writes the agent's class (this module under InprocServer32, threading
// model "Both") and its presence key.
AGENT_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  return guarded(
      [&]() -> HRESULT {
        HMODULE self = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&DllRegisterServer), &self)) {
          return kRegistrationFailed;
        }
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return kRegistrationFailed;
        return writeAgentRegistration(path);
      },
      kComStatusMap);
}

// Removes the agent's class and its presence key.
AGENT_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  return guarded([&]() -> HRESULT { return removeAgentRegistration(); }, kComStatusMap);
}
