// ServicesProbe: an IWbemServices in front of a namespace's own that passes
// every call on, keeps every event indicated through its object sink (and
// passes those on too), and can hold a GetObject of an instance once it has
// read, to make two handlers meet inside one update.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::evtrelay::testing {

// Forwards every IWbemServices call to inner_, except QueryObjectSink, which can refuse or wrap
// the sink, and GetObject, which can run a hook.
class ServicesProbe final : public ComObject<DestroyAtZero<>, IWbemServices> {
 public:
  explicit ServicesProbe(ComPtr<IWbemServices> inner) : inner_(std::move(inner)) {}

  // Runs in every GetObject of an instance path (one with a '.'), after
  // the namespace has answered and before the answer is returned.
  void onGetInstance(std::function<void()> hook) { getInstanceHook_ = std::move(hook); }
  // Whether QueryObjectSink answers with a sink (WBEM_E_FAILED otherwise).
  void offerSink(bool offer) { offerSink_ = offer; }

  // The events indicated so far, in order.
  std::vector<ComPtr<IWbemClassObject>> indicated() const {
    // Copies the list under the mutex, since sinks may record from other threads.
    std::lock_guard lock(mutex_);
    return indicated_;
  }

  // Plain forwarders: arguments, out-parameters and HRESULT go through untouched.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR a, LONG b, IWbemContext* c, IWbemServices** d,
                                          IWbemCallResult** e) noexcept override {
    return inner_->OpenNamespace(a, b, c, d, e);
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* a) noexcept override {
    return inner_->CancelAsyncCall(a);
  }
  // When offerSink_ is false, it fails without asking the inner namespace. Otherwise the inner
  // sink is wrapped, and the caller receives the wrapper's single reference through detach.
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG flags, IWbemObjectSink** sink) noexcept override {
    if (!offerSink_) return WBEM_E_FAILED;
    ComPtr<IWbemObjectSink> own;
    const HRESULT hr = inner_->QueryObjectSink(flags, own.put());
    if (FAILED(hr)) return hr;
    // The wrapper holds a reference to the probe, so the probe outlives every sink it handed out.
    ComPtr<IWbemObjectSink> recording = make<RecordingSink>(this, own);
    *sink = recording.detach();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG b, IWbemContext* c,
                                      IWbemClassObject** d, IWbemCallResult** e) noexcept override {
    // The inner namespace answers first, so the hook sees the namespace already done. The hook
    // runs whatever that HRESULT is.
    const HRESULT hr = inner_->GetObject(path, b, c, d, e);
    // A null path never triggers the hook.
    if (getInstanceHook_ && path != nullptr) {
      // A path counts as an instance path when any character is '.'. For example, "C.K=1" runs the
      // hook and "C" does not. The hook runs on the caller's thread, so blocking in it holds that
      // GetObject.
      for (const WCHAR* p = path; *p != 0; ++p) {
        if (*p == '.') {
          getInstanceHook_();
          break;
        }
      }
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR a, LONG b, IWbemContext* c,
                                           IWbemObjectSink* d) noexcept override {
    return inner_->GetObjectAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* a, LONG b, IWbemContext* c,
                                     IWbemCallResult** d) noexcept override {
    return inner_->PutClass(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* a, LONG b, IWbemContext* c,
                                          IWbemObjectSink* d) noexcept override {
    return inner_->PutClassAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR a, LONG b, IWbemContext* c,
                                        IWbemCallResult** d) noexcept override {
    return inner_->DeleteClass(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR a, LONG b, IWbemContext* c,
                                             IWbemObjectSink* d) noexcept override {
    return inner_->DeleteClassAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR a, LONG b, IWbemContext* c,
                                            IEnumWbemClassObject** d) noexcept override {
    return inner_->CreateClassEnum(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR a, LONG b, IWbemContext* c,
                                                 IWbemObjectSink* d) noexcept override {
    return inner_->CreateClassEnumAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* a, LONG b, IWbemContext* c,
                                        IWbemCallResult** d) noexcept override {
    return inner_->PutInstance(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* a, LONG b, IWbemContext* c,
                                             IWbemObjectSink* d) noexcept override {
    return inner_->PutInstanceAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR a, LONG b, IWbemContext* c,
                                           IWbemCallResult** d) noexcept override {
    return inner_->DeleteInstance(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR a, LONG b, IWbemContext* c,
                                                IWbemObjectSink* d) noexcept override {
    return inner_->DeleteInstanceAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR a, LONG b, IWbemContext* c,
                                               IEnumWbemClassObject** d) noexcept override {
    return inner_->CreateInstanceEnum(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR a, LONG b, IWbemContext* c,
                                                    IWbemObjectSink* d) noexcept override {
    return inner_->CreateInstanceEnumAsync(a, b, c, d);
  }
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR a, const BSTR b, LONG c, IWbemContext* d,
                                      IEnumWbemClassObject** e) noexcept override {
    return inner_->ExecQuery(a, b, c, d, e);
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR a, const BSTR b, LONG c, IWbemContext* d,
                                           IWbemObjectSink* e) noexcept override {
    return inner_->ExecQueryAsync(a, b, c, d, e);
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR a, const BSTR b, LONG c,
                                                  IWbemContext* d,
                                                  IEnumWbemClassObject** e) noexcept override {
    return inner_->ExecNotificationQuery(a, b, c, d, e);
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR a, const BSTR b, LONG c,
                                                       IWbemContext* d,
                                                       IWbemObjectSink* e) noexcept override {
    return inner_->ExecNotificationQueryAsync(a, b, c, d, e);
  }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR a, const BSTR b, LONG c, IWbemContext* d,
                                       IWbemClassObject* e, IWbemClassObject** f,
                                       IWbemCallResult** g) noexcept override {
    return inner_->ExecMethod(a, b, c, d, e, f, g);
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR a, const BSTR b, LONG c, IWbemContext* d,
                                            IWbemClassObject* e,
                                            IWbemObjectSink* f) noexcept override {
    return inner_->ExecMethodAsync(a, b, c, d, e, f);
  }

 private:
  // Keeps each indicated object in the probe and passes it on.
  class RecordingSink final : public ComObject<DestroyAtZero<>, IWbemObjectSink> {
   public:
    RecordingSink(ServicesProbe* probe, ComPtr<IWbemObjectSink> inner)
        : probe_(probe), inner_(std::move(inner)) {}
    // Each object is recorded before it is passed on, so indicated() already lists an event by the
    // time the inner sink receives it.
    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) noexcept override {
      {
        // The lock is dropped before the inner Indicate, so it is never held during downstream
        // delivery.
        std::lock_guard lock(probe_->mutex_);
        // A count of zero records nothing but is still forwarded.
        for (LONG i = 0; i < count; ++i) probe_->indicated_.emplace_back(objects[i]);
      }
      return inner_->Indicate(count, objects);
    }
    HRESULT STDMETHODCALLTYPE SetStatus(LONG a, HRESULT b, BSTR c,
                                        IWbemClassObject* d) noexcept override {
      return inner_->SetStatus(a, b, c, d);
    }

   private:
    // A counted reference, keeping the probe's mutex and list valid for this sink's lifetime.
    ComPtr<ServicesProbe> probe_;
    ComPtr<IWbemObjectSink> inner_;
  };

  ComPtr<IWbemServices> inner_;
  std::function<void()> getInstanceHook_;
  // On by default, so QueryObjectSink wraps the inner sink unless a test turns it off.
  bool offerSink_ = true;
  // Mutable so that the const indicated() can lock it.
  mutable std::mutex mutex_;
  // Objects from every sink handed out, in arrival order.
  std::vector<ComPtr<IWbemClassObject>> indicated_;
};

}  // namespace tessel::evtrelay::testing
