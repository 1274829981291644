// The object sink of one call that the object manager hands to a provider's
// asynchronous entry point (GetObjectAsync, CreateInstanceEnumAsync,
// PutInstanceAsync, DeleteInstanceAsync, ExecMethodAsync).
//
// Each object indicated is copied at once, so the provider may change or
// release it after Indicate returns.  Exactly one SetStatus with
// WBEM_STATUS_COMPLETE ends the call, from any thread, also after the entry
// point has returned.  Anything the provider does with the sink after that
// (a second SetStatus, a late Indicate), after the call was given up
// (abandoned: the entry point failed, or the call did not end in time), is
// ignored and counted as a protocol fault in the shared counter.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cim/internal/class_object.h"
#include "common/com_object.h"

namespace tessel::cim {

class RequestSink final : public ComObject<DestroyAtZero<>, IWbemObjectSink> {
 public:
  explicit RequestSink(std::shared_ptr<std::atomic<long>> faults) noexcept;

  HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) noexcept override;
  HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR text,
                                      IWbemClassObject* object) noexcept override;

  // The status that ended the call, or nothing when it did not end within
  // `limit`; the call is then given up.
  std::optional<HRESULT> wait(std::chrono::milliseconds limit);
  // Gives the call up without waiting (its entry point failed).  A sink
  // that was used before counts as one fault.
  void abandon();
  // The copies of the objects indicated before the call ended.
  std::vector<ObjectState> takeObjects();

 private:
  void fault() noexcept;

  const std::shared_ptr<std::atomic<long>> faults_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool used_ = false;
  bool closed_ = false;  // ended or given up: nothing more is taken
  std::optional<HRESULT> status_;
  std::vector<ObjectState> objects_;
};

}  // namespace tessel::cim
