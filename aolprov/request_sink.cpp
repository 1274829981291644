/*
 * A request can end in two ways. Once anything has been sent to the sink, a failure ends it
 * through SetStatus. Until then, the failure is returned to the caller.
 */
#include "aolprov/request_sink.h"

namespace tessel::aolprov {

void RequestSink::indicate(IWbemClassObject* object) noexcept {
  touched_ = true;
  IWbemClassObject* objects[] = {object};
  sink_->Indicate(1, objects);
}

HRESULT RequestSink::finish(HRESULT result) noexcept {
  touched_ = true;
  sink_->SetStatus(WBEM_STATUS_COMPLETE, result, nullptr, nullptr);
  return WBEM_S_NO_ERROR;
}

HRESULT RequestSink::fail(HRESULT failure) noexcept {
  if (!touched_) return failure;
  return finish(failure);
}

}  // namespace tessel::aolprov
