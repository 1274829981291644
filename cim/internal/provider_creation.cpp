// The initialisation sink a provider reports to, and the creation that
// waits for its report.
#include "cim/internal/provider_creation.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/com_object.h"

namespace tessel::cim {

namespace {

// How long a provider may take to report the end of its initialisation.
constexpr std::chrono::seconds kInitialisationLimit{30};

// Keeps the first status a provider reports; later reports are ignored.
class InitSink final : public ComObject<DestroyAtZero<>, IWbemProviderInitSink> {
 public:
  HRESULT STDMETHODCALLTYPE SetStatus(LONG statusCode, LONG) noexcept override {
    std::lock_guard lock(mutex_);
    if (!status_) {
      status_ = statusCode;
      done_.notify_all();
    }
    return S_OK;
  }

  // The status the provider reported, or nothing if it reported none in
  // time.
  std::optional<LONG> wait() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, kInitialisationLimit, [this] { return status_.has_value(); });
    return status_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<LONG> status_;
};

}  // namespace

ComPtr<IUnknown> createInitialisedProvider(ProviderActivator& activator, REFCLSID clsid,
                                           const std::function<ComPtr<IWbemServices>()>& services,
                                           WideView namespacePath) {
  ComPtr<IUnknown> object;
  if (FAILED(activator.createInstance(clsid, IID_IUnknown, object.putVoid())) || !object) {
    return nullptr;
  }
  if (const auto init = object.tryAs<IWbemProviderInit>()) {
    const ComPtr<InitSink> sink = make<InitSink>();
    const ComPtr<IWbemServices> nameSpace = services();
    WideString name(namespacePath);
    if (FAILED(init->Initialize(nullptr, 0, name.data(), nullptr, nameSpace.get(), nullptr,
                                sink.get()))) {
      return nullptr;
    }
    const auto reported = sink->wait();
    if (!reported || *reported < 0) return nullptr;
  }
  return object;
}

}  // namespace tessel::cim
