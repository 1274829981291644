#include "cim/internal/provider_services.h"

#include "cim/internal/enumerator.h"
#include "cim/internal/provider_host.h"
#include "cim/object_path.h"
#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"

namespace tessel::cim {

namespace {

using Role = ProviderHost::Role;

template <class Pointer>
void clearOut(Pointer** out) noexcept {
  if (out != nullptr) *out = nullptr;
}

class ProviderServices final : public ComObject<DestroyAtZero<>, IWbemServices> {
 public:
  ProviderServices(std::shared_ptr<ManagerCore> core, std::shared_ptr<Namespace> ns,
                   ComPtr<IWbemServices> repository)
      : core_(std::move(core)), ns_(std::move(ns)), repository_(std::move(repository)) {}

  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR name, LONG flags, IWbemContext* context,
                                          IWbemServices** services,
                                          IWbemCallResult** result) noexcept override {
    return repository_->OpenNamespace(name, flags, context, services, result);
  }

  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* sink) noexcept override {
    return repository_->CancelAsyncCall(sink);
  }

  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG flags, IWbemObjectSink** sink) noexcept override {
    return repository_->QueryObjectSink(flags, sink);
  }

  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG flags, IWbemContext* context,
                                      IWbemClassObject** object,
                                      IWbemCallResult** result) noexcept override {
    return guarded([&]() -> HRESULT {
      const auto provider = providerOfInstancePath(path);
      if (!provider) return repository_->GetObject(path, flags, context, object, result);
      clearOut(object);
      clearOut(result);
      ProviderHost::Answer answer = core_->providers->call(
          ns_, *provider, Role::Get, [&](IWbemServices* s, IWbemObjectSink* sink) {
            return s->GetObjectAsync(path, flags, context, sink);
          });
      if (FAILED(answer.status)) return answer.status;
      if (answer.objects.empty()) return status(WBEM_E_NOT_FOUND);
      if (object != nullptr) *object = makeObject(std::move(answer.objects.front())).detach();
      return WBEM_S_NO_ERROR;
    });
  }

  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR path, LONG flags, IWbemContext* context,
                                           IWbemObjectSink* sink) noexcept override {
    return repository_->GetObjectAsync(path, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* object, LONG flags, IWbemContext* context,
                                     IWbemCallResult** result) noexcept override {
    return repository_->PutClass(object, flags, context, result);
  }

  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* object, LONG flags,
                                          IWbemContext* context,
                                          IWbemObjectSink* sink) noexcept override {
    return repository_->PutClassAsync(object, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR name, LONG flags, IWbemContext* context,
                                        IWbemCallResult** result) noexcept override {
    return repository_->DeleteClass(name, flags, context, result);
  }

  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR name, LONG flags, IWbemContext* context,
                                             IWbemObjectSink* sink) noexcept override {
    return repository_->DeleteClassAsync(name, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR superclass, LONG flags,
                                            IWbemContext* context,
                                            IEnumWbemClassObject** enumerator) noexcept override {
    return repository_->CreateClassEnum(superclass, flags, context, enumerator);
  }

  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR superclass, LONG flags,
                                                 IWbemContext* context,
                                                 IWbemObjectSink* sink) noexcept override {
    return repository_->CreateClassEnumAsync(superclass, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* instance, LONG flags,
                                        IWbemContext* context,
                                        IWbemCallResult** result) noexcept override {
    return guarded([&]() -> HRESULT {
      ObjectState state;
      std::optional<WideString> provider;
      if (SUCCEEDED(readObjectState(instance, &state)) && state.instance) {
        provider = ProviderHost::providerOf(*state.definition);
      }
      if (!provider) {
        const HRESULT hr = repository_->PutInstance(instance, flags, context, result);
        if (SUCCEEDED(hr) && state.definition &&
            state.definition->isA(WIDE("__FilterToConsumerBinding"))) {
          core_->providers->startEventProviders(ns_);
        }
        return hr;
      }
      clearOut(result);
      // The provider gets a copy of its own: the caller's object stays the
      // caller's.
      const ComPtr<IWbemClassObject> copy = makeObject(std::move(state));
      return core_->providers
          ->call(ns_, *provider, Role::Put,
                 [&](IWbemServices* s, IWbemObjectSink* sink) {
                   return s->PutInstanceAsync(copy.get(), flags, context, sink);
                 })
          .status;
    });
  }

  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* instance, LONG flags,
                                             IWbemContext* context,
                                             IWbemObjectSink* sink) noexcept override {
    return repository_->PutInstanceAsync(instance, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR path, LONG flags, IWbemContext* context,
                                           IWbemCallResult** result) noexcept override {
    return guarded([&]() -> HRESULT {
      const auto provider = providerOfInstancePath(path);
      if (!provider) return repository_->DeleteInstance(path, flags, context, result);
      clearOut(result);
      return core_->providers
          ->call(ns_, *provider, Role::Delete,
                 [&](IWbemServices* s, IWbemObjectSink* sink) {
                   return s->DeleteInstanceAsync(path, flags, context, sink);
                 })
          .status;
    });
  }

  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR path, LONG flags, IWbemContext* context,
                                                IWbemObjectSink* sink) noexcept override {
    return repository_->DeleteInstanceAsync(path, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE
  CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext* context,
                     IEnumWbemClassObject** enumerator) noexcept override {
    return guarded([&]() -> HRESULT {
      const auto provider = className == nullptr ? std::nullopt : providerOfClass(className);
      if (!provider || enumerator == nullptr) {
        return repository_->CreateInstanceEnum(className, flags, context, enumerator);
      }
      *enumerator = nullptr;
      ProviderHost::Answer answer = core_->providers->call(
          ns_, *provider, Role::Enumerate, [&](IWbemServices* s, IWbemObjectSink* sink) {
            return s->CreateInstanceEnumAsync(className, flags, context, sink);
          });
      if (FAILED(answer.status)) return answer.status;
      *enumerator = makeEnumerator(std::move(answer.objects)).detach();
      return WBEM_S_NO_ERROR;
    });
  }

  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR className, LONG flags,
                                                    IWbemContext* context,
                                                    IWbemObjectSink* sink) noexcept override {
    return repository_->CreateInstanceEnumAsync(className, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags,
                                      IWbemContext* context,
                                      IEnumWbemClassObject** enumerator) noexcept override {
    return repository_->ExecQuery(language, query, flags, context, enumerator);
  }

  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR language, const BSTR query, LONG flags,
                                           IWbemContext* context,
                                           IWbemObjectSink* sink) noexcept override {
    return repository_->ExecQueryAsync(language, query, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE
  ExecNotificationQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext* context,
                        IEnumWbemClassObject** enumerator) noexcept override {
    return repository_->ExecNotificationQuery(language, query, flags, context, enumerator);
  }

  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR language, const BSTR query,
                                                       LONG flags, IWbemContext* context,
                                                       IWbemObjectSink* sink) noexcept override {
    return repository_->ExecNotificationQueryAsync(language, query, flags, context, sink);
  }

  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR path, const BSTR method, LONG flags,
                                       IWbemContext* context, IWbemClassObject* in,
                                       IWbemClassObject** out,
                                       IWbemCallResult** result) noexcept override {
    return guarded([&]() -> HRESULT {
      const auto parsed = parsedPath(path);
      const auto provider = parsed ? providerOfClass(parsed->className) : std::nullopt;
      if (!provider) return repository_->ExecMethod(path, method, flags, context, in, out, result);
      clearOut(out);
      clearOut(result);
      ProviderHost::Answer answer = core_->providers->call(
          ns_, *provider, Role::Method, [&](IWbemServices* s, IWbemObjectSink* sink) {
            return s->ExecMethodAsync(path, method, flags, context, in, sink);
          });
      if (FAILED(answer.status)) return answer.status;
      // The method's output object is the one the provider indicated.
      if (out != nullptr && !answer.objects.empty()) {
        *out = makeObject(std::move(answer.objects.front())).detach();
      }
      return answer.status;
    });
  }

  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR path, const BSTR method, LONG flags,
                                            IWbemContext* context, IWbemClassObject* in,
                                            IWbemObjectSink* sink) noexcept override {
    return repository_->ExecMethodAsync(path, method, flags, context, in, sink);
  }

 private:
  // The parts of `path` when it is a well-formed path into this namespace.
  std::optional<ParsedPath> parsedPath(BSTR path) const {
    if (path == nullptr) return std::nullopt;
    auto parsed = parseObjectPath(WideView(path, SysStringLen(path)));
    if (!parsed) return std::nullopt;
    if (!parsed->namespacePath.empty() && !equalsIgnoreCase(parsed->namespacePath, ns_->path())) {
      return std::nullopt;
    }
    return parsed;
  }

  std::optional<WideString> providerOfClass(WideView className) const {
    const ClassPtr definition = ns_->findClass(className);
    return definition ? ProviderHost::providerOf(*definition) : std::nullopt;
  }

  // The provider of the instance `path` names; nothing for a class path,
  // a path the repository answers (or refuses) itself.
  std::optional<WideString> providerOfInstancePath(BSTR path) const {
    const auto parsed = parsedPath(path);
    if (!parsed || parsed->namesClass()) return std::nullopt;
    return providerOfClass(parsed->className);
  }

  const std::shared_ptr<ManagerCore> core_;
  const std::shared_ptr<Namespace> ns_;
  const ComPtr<IWbemServices> repository_;
};

}  // namespace

ComPtr<IWbemServices> makeProviderServices(std::shared_ptr<ManagerCore> core,
                                           std::shared_ptr<Namespace> ns,
                                           ComPtr<IWbemServices> repository) {
  return ComPtr<IWbemServices>(
      new ProviderServices(std::move(core), std::move(ns), std::move(repository)));
}

}  // namespace tessel::cim
