// EventRelayProvider: each delivered object gets an EventDelivery record and
// an intake thread of its own, never joined; the call pauses after each
// start, so threads start a fixed interval apart and a delivery of n objects
// holds WMI's calling thread for n pauses.
#include "evtrelay/event_relay_provider.h"

#include <new>

#include "common/entry_guard.h"
#include "common/server_lock.h"
#include "evtrelay/event_delivery.h"
#include "evtrelay/intake_thread.h"

namespace tessel::evtrelay {

namespace {

// Starts the intake thread of one event.  The thread's server lock is taken
// here, before the thread exists, and handed to it: the server cannot end
// between this call's return and the moment the thread gets to run, which
// under load may be later than the pause.  A record that cannot be
// allocated still gets its thread, which ends at once and holds no lock; a
// thread that cannot be started leaves its record and its lock to be given
// back here.
void startIntake(const ComPtr<IWbemServices>& nameSpace, IWbemClassObject* consumer,
                 IWbemClassObject* event) noexcept {
  auto* record = new (std::nothrow)
      EventDelivery{nameSpace, ComPtr<IWbemClassObject>(consumer), ComPtr<IWbemClassObject>(event)};
  ServerLock server;
  if (record != nullptr) {
    server.lock();
    intakeThreadStarting();
  }
  HANDLE thread = CreateThread(nullptr, 0, IntakeThread, record, 0, nullptr);
  if (thread == nullptr) {
    if (record != nullptr) {
      delete record;
      server.unlock();
      intakeThreadNotStarted();
    }
    return;
  }
  CloseHandle(thread);  // the thread is never joined
}

}  // namespace

HRESULT STDMETHODCALLTYPE EventRelayProvider::Initialize(
    LPWSTR /*wszUser*/, LONG /*lFlags*/, LPWSTR /*wszNamespace*/, LPWSTR /*wszLocale*/,
    IWbemServices* pNamespace, IWbemContext* /*pCtx*/, IWbemProviderInitSink* pInitSink) noexcept {
  const HRESULT kept = guarded([&]() -> HRESULT {
    if (pNamespace != nullptr) {
      ComPtr<IWbemServices> held(pNamespace);
      std::lock_guard guard(nameSpaceLock_);
      nameSpace_ = std::move(held);
    }
    return WBEM_S_NO_ERROR;
  });
  if (FAILED(kept)) return kept;
  if (pInitSink != nullptr) pInitSink->SetStatus(WBEM_S_INITIALIZED, 0);
  return WBEM_S_NO_ERROR;
}

HRESULT STDMETHODCALLTYPE EventRelayProvider::FindConsumer(
    IWbemClassObject* /*pLogicalConsumer*/, IWbemUnboundObjectSink** ppConsumer) noexcept {
  return QueryInterface(IID_IWbemUnboundObjectSink, reinterpret_cast<void**>(ppConsumer));
}

HRESULT STDMETHODCALLTYPE EventRelayProvider::IndicateToConsumer(
    IWbemClassObject* pLogicalConsumer, LONG lNumObjects, IWbemClassObject** apObjects) noexcept {
  if (lNumObjects <= 0) return WBEM_S_NO_ERROR;
  // When the namespace cannot be read, deliveries carry none, as before
  // Initialize.
  ComPtr<IWbemServices> held;
  absorbed([&] { held = nameSpace(); });
  for (LONG index = 0; index < lNumObjects; ++index) {
    startIntake(held, pLogicalConsumer, apObjects != nullptr ? apObjects[index] : nullptr);
    Sleep(pauseAfterThreadStart_);
  }
  return WBEM_S_NO_ERROR;
}

ComPtr<IWbemServices> EventRelayProvider::nameSpace() const {
  std::lock_guard guard(nameSpaceLock_);
  return nameSpace_;
}

}  // namespace tessel::evtrelay
