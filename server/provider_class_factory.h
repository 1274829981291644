// ProviderClassFactory: the one class factory of a server, creating its
// provider objects.  Every AddRef and Release of the factory moves the
// server lock, so that the server stays up while COM's clients hold it.
#pragma once

#include "common/com_object.h"
#include "common/server_lock_hooks.h"
#include "platform/platform.h"

namespace tessel::server {

// How LockServer keeps the server up: by the server lock itself or by a
// reference to the factory, which moves the server lock in turn.
enum class LockServerMode { ServerLock, FactoryReference };

class ProviderClassFactory final : public ComObject<DestroyAtZero<ServerLockHooks>, IClassFactory> {
 public:
  // Makes a new provider object without references; null when it cannot.
  using CreateProvider = IUnknown* (*)();

  // A factory without references that builds providers with `create`.
  ProviderClassFactory(CreateProvider create, LockServerMode mode) noexcept
      : create_(create), mode_(mode) {}

  // A new provider asked for `riid`: CLASS_E_NOAGGREGATION with an outer
  // object, E_OUTOFMEMORY when none can be made, otherwise the provider's
  // QueryInterface result (a provider without `riid` goes again at once).
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObject) noexcept override;

  // Any non-zero `fLock` takes one lock on the server and zero gives one
  // up; always S_OK.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) noexcept override;

 private:
  ~ProviderClassFactory() override = default;

  const CreateProvider create_;
  const LockServerMode mode_;
};

}  // namespace tessel::server
