// RequestSink: the sink of one asynchronous WMI request, which must end
// with exactly one SetStatus.  Handlers indicate through it; the entry point
// ends the request with finish() or, when a handler failed, with fail().
#pragma once

#include "common/entry_guard.h"
#include "platform/platform.h"

namespace tessel::aolprov {

// What a handler's failure ends its request with: allocation failure is
// out-of-memory, every other error WBEM_E_FAILED.
inline constexpr StatusMap kHandlerStatusMap{
    static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_OUT_OF_MEMORY)),
    static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_FAILED)),
    static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_FAILED)),
    static_cast<HRESULT>(static_cast<DWORD>(WBEM_E_FAILED))};

class RequestSink {
 public:
  // `sink` is not null and outlives this object.
  explicit RequestSink(IWbemObjectSink* sink) noexcept : sink_(sink) {}
  RequestSink(const RequestSink&) = delete;
  RequestSink& operator=(const RequestSink&) = delete;

  // Hands one object to the sink.
  void indicate(IWbemClassObject* object) noexcept;
  // Ends the request with `result` (WBEM_STATUS_COMPLETE, no text, no
  // object); the entry point then returns WBEM_S_NO_ERROR.
  HRESULT finish(HRESULT result) noexcept;
  // Ends a request whose handler failed with `failure`: through SetStatus
  // once the sink has been used (the entry point then returns
  // WBEM_S_NO_ERROR), else by the entry point returning `failure` with the
  // sink untouched.
  HRESULT fail(HRESULT failure) noexcept;

  // Runs `handler` (answering the status that ends the request) and ends
  // the request: with finish(status), or with fail() of the status of what
  // the handler threw.  Answers what the entry point returns.
  template <class Handler>
  HRESULT run(Handler&& handler) noexcept {
    bool ended = false;
    HRESULT status = WBEM_S_NO_ERROR;
    const HRESULT failure = guarded(
        [&] {
          status = handler();
          ended = true;
          return WBEM_S_NO_ERROR;
        },
        kHandlerStatusMap);
    return ended ? finish(status) : fail(failure);
  }

 private:
  IWbemObjectSink* sink_;
  bool touched_ = false;
};

}  // namespace tessel::aolprov
