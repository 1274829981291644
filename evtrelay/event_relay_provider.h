// EventRelayProvider: the event consumer provider that evtrelay serves.
// WMI asks it for one sink, which serves every logical consumer, and hands
// that sink each matching event together with its logical consumer; the
// provider starts one intake thread per event object and does no relaying
// itself.
//
// Interfaces, in the order QueryInterface compares them: IWbemProviderInit
// (also the object's IUnknown), IWbemEventConsumerProvider,
// IWbemUnboundObjectSink.  Every AddRef and Release moves the server lock as
// well, so the server stays up while WMI holds the provider.
#pragma once

#include <mutex>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/server_lock_hooks.h"

namespace tessel::evtrelay {

class EventRelayProvider final
    : public ComObject<DestroyAtZero<ServerLockHooks>, IWbemProviderInit,
                       IWbemEventConsumerProvider, IWbemUnboundObjectSink> {
 public:
  // The pause after each intake thread start, in milliseconds.
  static constexpr DWORD kPauseAfterThreadStart = 200;

  // A provider with no references and no namespace that pauses
  // `pauseAfterThreadStart` milliseconds after each intake thread start.
  // The product always pauses kPauseAfterThreadStart; the intake benchmark
  // pauses 0 to measure the intake path itself.
  explicit EventRelayProvider(DWORD pauseAfterThreadStart = kPauseAfterThreadStart) noexcept
      : pauseAfterThreadStart_(pauseAfterThreadStart) {}

  // Keeps `pNamespace` (when given) for the events delivered from now on and
  // reports WBEM_S_INITIALIZED to `pInitSink`.
  HRESULT STDMETHODCALLTYPE Initialize(LPWSTR wszUser, LONG lFlags, LPWSTR wszNamespace,
                                       LPWSTR wszLocale, IWbemServices* pNamespace,
                                       IWbemContext* pCtx,
                                       IWbemProviderInitSink* pInitSink) noexcept override;

  // Answers every logical consumer with the provider's own sink, carrying
  // one new reference.
  HRESULT STDMETHODCALLTYPE FindConsumer(IWbemClassObject* pLogicalConsumer,
                                         IWbemUnboundObjectSink** ppConsumer) noexcept override;

  // Starts one intake thread per object, in array order, pausing after
  // each start; always WBEM_S_NO_ERROR.
  HRESULT STDMETHODCALLTYPE IndicateToConsumer(IWbemClassObject* pLogicalConsumer, LONG lNumObjects,
                                               IWbemClassObject** apObjects) noexcept override;

 private:
  ~EventRelayProvider() override = default;

  ComPtr<IWbemServices> nameSpace() const;

  const DWORD pauseAfterThreadStart_;
  mutable std::mutex nameSpaceLock_;
  ComPtr<IWbemServices> nameSpace_;
};

}  // namespace tessel::evtrelay
