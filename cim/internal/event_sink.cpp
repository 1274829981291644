// The object sink through which clients raise events.
#include "cim/internal/event_sink.h"

#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"

namespace tessel::cim {

namespace {

// Bound to one namespace; it holds the core so that the dispatcher stays alive while clients keep
// the sink.
class EventSink final : public ComObject<DestroyAtZero<>, IWbemObjectSink> {
 public:
  EventSink(std::shared_ptr<ManagerCore> core, std::shared_ptr<Namespace> ns)
      : core_(std::move(core)), ns_(std::move(ns)) {}

  // Every object is checked before any is raised: a call raises all of its
  // events or none.
  HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) noexcept override {
    // A count of 0 is accepted even with null objects, and raises nothing.
    if (count < 0 || (count > 0 && objects == nullptr)) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      std::vector<ObjectState> events(static_cast<std::size_t>(count));
      for (LONG i = 0; i < count; ++i) {
        ObjectState& event = events[static_cast<std::size_t>(i)];
        if (FAILED(readObjectState(objects[i], &event))) return status(WBEM_E_INVALID_PARAMETER);
        // A single object that does not derive from __Event rejects the whole call with
        // WBEM_E_INVALID_CLASS, and no events from it are raised.
        if (!event.definition->isA(WIDE("__Event"))) return status(WBEM_E_INVALID_CLASS);
      }
      // Raising only queues each event, so this returns before any consumer sees it.
      for (ObjectState& event : events) core_->dispatcher->raise(ns_, std::move(event));
      return S_OK;
    });
  }

  // Completion statuses sent to this sink are accepted and ignored.
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, HRESULT, BSTR, IWbemClassObject*) noexcept override {
    return S_OK;
  }

 private:
  const std::shared_ptr<ManagerCore> core_;
  const std::shared_ptr<Namespace> ns_;
};

}  // namespace

ComPtr<IWbemObjectSink> makeEventSink(std::shared_ptr<ManagerCore> core,
                                      std::shared_ptr<Namespace> ns) {
  return make<EventSink>(std::move(core), std::move(ns));
}

}  // namespace tessel::cim
