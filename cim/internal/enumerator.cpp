// The enumerator over a fixed list of object states.
#include "cim/internal/enumerator.h"

#include <mutex>

#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"

namespace tessel::cim {

namespace {

// Each enumerator keeps only its own position under its own mutex; Clone hands the same read-only
// list to a new enumerator, which then moves on independently.
class Enumerator final : public ComObject<DestroyAtZero<>, IEnumWbemClassObject> {
 public:
  // `position` is the index of the next object to hand out and never exceeds the list's size.
  Enumerator(std::shared_ptr<const std::vector<ObjectState>> objects, std::size_t position)
      : objects_(std::move(objects)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Reset() noexcept override {
    std::lock_guard lock(mutex_);
    position_ = 0;
    return S_OK;
  }

  // Every object is there from the start, so the timeout never runs out:
  // Next answers at once with what remains.
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                 ULONG* returned) noexcept override {
    if (objects == nullptr || returned == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    // Any negative timeout other than WBEM_INFINITE is rejected; every other value is otherwise
    // ignored.
    if (timeout < 0 && timeout != static_cast<LONG>(WBEM_INFINITE)) {
      return status(WBEM_E_INVALID_PARAMETER);
    }
    *returned = 0;
    // The objects are made first and handed out only when all of them
    // exist: a failure leaves the position and the caller's array as they
    // were.
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      std::vector<ComPtr<IWbemClassObject>> made;
      // The loop stops at `count` or at the end of the list. For example, with 5 objects, position
      // 3 and count 4, it makes 2 objects, moves the position to 5, returns 2 and answers
      // WBEM_S_FALSE.
      for (std::size_t next = position_; made.size() < count && next < objects_->size(); ++next) {
        made.push_back(makeObject((*objects_)[next]));
      }
      position_ += made.size();
      for (ComPtr<IWbemClassObject>& object : made) objects[(*returned)++] = object.detach();
      // A count of 0 hands out nothing and answers WBEM_S_NO_ERROR.
      return *returned == count ? status(WBEM_S_NO_ERROR) : status(WBEM_S_FALSE);
    });
  }

  // Each object is fetched through a separate call to Next, so the lock is taken once per object.
  // SetStatus is sent once after the loop, even when count is 0.
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG count, IWbemObjectSink* sink) noexcept override {
    if (sink == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    ULONG delivered = 0;
    for (; delivered < count; ++delivered) {
      IWbemClassObject* object = nullptr;
      ULONG one = 0;
      Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &one);
      // The loop stops at the end of the list, or when Next hands out nothing.
      if (one == 0) break;
      sink->Indicate(1, &object);
      // This enumerator's reference is dropped right after Indicate, so a sink that keeps the
      // object must add its own reference.
      object->Release();
    }
    const HRESULT result = delivered == count ? status(WBEM_S_NO_ERROR) : status(WBEM_S_FALSE);
    sink->SetStatus(WBEM_STATUS_COMPLETE, result, nullptr, nullptr);
    return result;
  }

  // The copy starts at this enumerator's current position.
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** copy) noexcept override {
    if (copy == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *copy = nullptr;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      *copy = make<Enumerator>(objects_, position_).detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Skip(LONG timeout, ULONG count) noexcept override {
    if (timeout < 0 && timeout != static_cast<LONG>(WBEM_INFINITE)) {
      return status(WBEM_E_INVALID_PARAMETER);
    }
    std::lock_guard lock(mutex_);
    // This cannot underflow: Next and Skip only ever advance the position by at most what remains.
    const std::size_t remaining = objects_->size() - position_;
    // For example, with 2 objects remaining and count 5, it skips 2 and answers WBEM_S_FALSE.
    const std::size_t skipped = count < remaining ? count : remaining;
    position_ += skipped;
    return skipped == count ? status(WBEM_S_NO_ERROR) : status(WBEM_S_FALSE);
  }

 private:
  const std::shared_ptr<const std::vector<ObjectState>> objects_;
  std::mutex mutex_;
  std::size_t position_;
};

}  // namespace

// The list is moved into a shared, read-only vector so that every clone made from this enumerator
// reads the same objects without copying them.
ComPtr<IEnumWbemClassObject> makeEnumerator(std::vector<ObjectState> objects) {
  auto shared = std::make_shared<const std::vector<ObjectState>>(std::move(objects));
  return make<Enumerator>(std::move(shared), 0);
}

}  // namespace tessel::cim
