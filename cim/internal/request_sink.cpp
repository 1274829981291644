/*
 * Collects what a provider sends back for one asynchronous call. Indicate copies the objects into
 * the sink, and the first SetStatus with WBEM_STATUS_COMPLETE records the status, closes the sink
 * and wakes wait. The caller then reads the status from wait and the copies from takeObjects, or
 * calls abandon when the entry point failed. Once closed_ is set, by completion, a timed-out wait
 * or abandon, later Indicate and SetStatus calls are accepted but dropped, and each adds one to
 * the shared fault counter.
 */
#include "cim/internal/request_sink.h"

#include <utility>

#include "cim/status.h"
#include "common/entry_guard.h"

namespace tessel::cim {

// A null counter is allowed: faults are then dropped without being counted.
RequestSink::RequestSink(std::shared_ptr<std::atomic<long>> faults) noexcept
    : faults_(std::move(faults)) {}

void RequestSink::fault() noexcept {
  if (faults_) ++*faults_;
}

HRESULT RequestSink::Indicate(LONG count, IWbemClassObject** objects) noexcept {
  return guarded([&]() -> HRESULT {
    // A negative count, or a positive count with no array, is rejected before anything is read; a
    // count of zero with a null array is accepted and only marks the sink used.
    if (count < 0 || (count > 0 && objects == nullptr)) return status(WBEM_E_INVALID_PARAMETER);
    // Copied before the lock: reading a provider's object may take time.
    std::vector<ObjectState> copies;
    copies.reserve(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) {
      ObjectState copy;
      // One unreadable object rejects the whole batch, so none of its objects are kept.
      if (FAILED(readObjectState(objects[i], &copy))) return status(WBEM_E_INVALID_PARAMETER);
      copies.push_back(std::move(copy));
    }
    std::lock_guard lock(mutex_);
    used_ = true;
    // A late Indicate still gets success, so the provider sees no error; the fault is only
    // counted.
    if (closed_) {
      fault();
      return WBEM_S_NO_ERROR;
    }
    for (ObjectState& copy : copies) objects_.push_back(std::move(copy));
    return WBEM_S_NO_ERROR;
  });
}

// Only the complete status ends the call. Progress reports return without taking the lock and do
// not mark the sink used, so they never count as a fault.
HRESULT RequestSink::SetStatus(LONG flags, HRESULT result, BSTR, IWbemClassObject*) noexcept {
  // Progress reports do not end the call.
  if (flags != WBEM_STATUS_COMPLETE) return WBEM_S_NO_ERROR;
  std::lock_guard lock(mutex_);
  used_ = true;
  if (closed_) {
    fault();
    return WBEM_S_NO_ERROR;
  }
  closed_ = true;
  status_ = result;
  ended_.notify_all();
  return WBEM_S_NO_ERROR;
}

std::optional<HRESULT> RequestSink::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate tests status_, so a SetStatus that arrived before wait was called returns at
  // once. On timeout the sink is closed under the same lock, and a SetStatus arriving afterwards
  // is counted as a fault instead of being recorded.
  if (!ended_.wait_for(lock, limit, [this] { return status_.has_value(); })) {
    closed_ = true;
    return std::nullopt;
  }
  return status_;
}

// Counts at most one fault, and only when the provider had already called Indicate or SetStatus;
// the copies taken so far are dropped, and anything sent later is counted by Indicate or
// SetStatus.
void RequestSink::abandon() {
  std::lock_guard lock(mutex_);
  if (used_) fault();
  closed_ = true;
  objects_.clear();
}

// After wait has returned a status the sink is closed, so the objects taken here are the call's
// full result.
std::vector<ObjectState> RequestSink::takeObjects() {
  std::lock_guard lock(mutex_);
  return std::move(objects_);
}

}  // namespace tessel::cim
