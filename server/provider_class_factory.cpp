// The servers' class factory.
#include "server/provider_class_factory.h"

#include "common/entry_guard.h"
#include "common/server_lock.h"

namespace tessel::server {

HRESULT STDMETHODCALLTYPE ProviderClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                               void** ppvObject) noexcept {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  // Whatever stops the provider from being made, thrown or answered as
  // null, is E_OUTOFMEMORY to the caller.
  IUnknown* provider = nullptr;
  absorbed([&] { provider = create_(); });
  if (provider == nullptr) return E_OUTOFMEMORY;
  provider->AddRef();
  const HRESULT hr = provider->QueryInterface(riid, ppvObject);
  provider->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE ProviderClassFactory::LockServer(BOOL fLock) noexcept {
  if (mode_ == LockServerMode::FactoryReference) {
    if (fLock != FALSE) {
      AddRef();
    } else {
      Release();
    }
  } else if (fLock != FALSE) {
    ServerLock().lock();
  } else {
    ServerLock().unlock();
  }
  return S_OK;
}

}  // namespace tessel::server
