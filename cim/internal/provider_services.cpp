/*
 * Serves IWbemServices for one namespace in front of the repository's own IWbemServices. The
 * synchronous GetObject, PutInstance, DeleteInstance, CreateInstanceEnum and ExecMethod look at
 * the target class, and when it names a provider, route through ProviderHost::call. They wait for
 * the provider's asynchronous answer and turn it into the synchronous result. Every asynchronous
 * entry point other than ExecQueryAsync, and all class and notification calls, go to the
 * repository unchanged. ExecQuery and ExecQueryAsync are answered here, by merging repository
 * instances with those enumerated from providers. A successful repository PutInstance of a
 * filter-to-consumer binding prompts the host to start event providers.
 */
#include "cim/internal/provider_services.h"

#include "cim/instance_query.h"
#include "cim/internal/enumerator.h"
#include "cim/internal/provider_host.h"
#include "cim/object_path.h"
#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"
#include "common/unique_resource.h"

namespace tessel::cim {

namespace {

using Role = ProviderHost::Role;

// A null out-pointer is tolerated. Otherwise the output is set to null, so failure paths never
// leave a stale value behind.
template <class Pointer>
void clearOut(Pointer** out) noexcept {
  if (out != nullptr) *out = nullptr;
}

// `core_->providers` is the host that runs provider calls. `ns_` decides, by class, which requests
// are provider-backed; `repository_` takes the rest.
class ProviderServices final : public ComObject<DestroyAtZero<>, IWbemServices> {
 public:
  ProviderServices(std::shared_ptr<ManagerCore> core, std::shared_ptr<Namespace> ns,
                   ComPtr<IWbemServices> repository)
      : core_(std::move(core)), ns_(std::move(ns)), repository_(std::move(repository)) {}

  // Namespace opening is left entirely to the repository.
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

  // Unparseable paths, class paths and paths into another namespace all go to the repository. Only
  // instance paths of provider-backed classes reach a provider.
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG flags, IWbemContext* context,
                                      IWbemClassObject** object,
                                      IWbemCallResult** result) noexcept override {
    return guarded([&]() -> HRESULT {
      const auto provider = providerOfInstancePath(path);
      if (!provider) return repository_->GetObject(path, flags, context, object, result);
      // Outputs are cleared first, so every failure below leaves them null.
      clearOut(object);
      clearOut(result);
      ProviderHost::Answer answer = core_->providers->call(
          ns_, *provider, Role::Get, [&](IWbemServices* s, IWbemObjectSink* sink) {
            return s->GetObjectAsync(path, flags, context, sink);
          });
      if (FAILED(answer.status)) return answer.status;
      // A provider that ended well but indicated nothing gives WBEM_E_NOT_FOUND. When it indicated
      // several objects, the first is returned.
      if (answer.objects.empty()) return status(WBEM_E_NOT_FOUND);
      // The object pointer may be null when the caller wants only the status.
      if (object != nullptr) *object = makeObject(std::move(answer.objects.front())).detach();
      return WBEM_S_NO_ERROR;
    });
  }

  // No provider routing is done on this path: the request goes straight to the repository.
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

  // The provider is chosen by the object's class. An unreadable object, or a class rather than an
  // instance, goes to the repository.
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
        // Only after the repository has stored a binding (or an instance of a subclass of it) are
        // event providers checked again. A failed put starts nothing.
        if (SUCCEEDED(hr) && state.definition &&
            state.definition->isA(WIDE("__FilterToConsumerBinding"))) {
          core_->providers->startEventProviders(ns_);
        }
        return hr;
      }
      // The provider's own result object is not passed back to the caller.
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

  // The routing matches GetObject. Whatever the provider indicates is ignored; only its status is
  // returned.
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

  // A null class name or null enumerator goes to the repository, which judges the arguments. Only
  // the provider of the named class is asked; the caller's flags are passed through unchanged.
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

  // Flags and context are ignored. The enumerator is cleared before anything is checked, and the
  // full result is collected before it is returned.
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                                      IEnumWbemClassObject** enumerator) noexcept override {
    clearOut(enumerator);
    if (enumerator == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      std::vector<ObjectState> found;
      const HRESULT hr = runQuery(language, query, &found);
      if (FAILED(hr)) return hr;
      *enumerator = makeEnumerator(std::move(found)).detach();
      return WBEM_S_NO_ERROR;
    });
  }

  // Runs synchronously on the calling thread. Query errors are returned directly, without a
  // SetStatus.
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR language, const BSTR query, LONG,
                                           IWbemContext*, IWbemObjectSink* sink) noexcept override {
    if (sink == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      std::vector<ObjectState> found;
      const HRESULT hr = runQuery(language, query, &found);
      if (FAILED(hr)) return hr;
      for (ObjectState& state : found) {
        ComPtr<IWbemClassObject> object = makeObject(std::move(state));
        IWbemClassObject* objects[] = {object.get()};
        const HRESULT indicated = sink->Indicate(1, objects);
        // A refused Indicate ends the sink with that status, while the call itself reports
        // success.
        if (FAILED(indicated)) {
          sink->SetStatus(WBEM_STATUS_COMPLETE, indicated, nullptr, nullptr);
          return WBEM_S_NO_ERROR;
        }
      }
      sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_S_NO_ERROR, nullptr, nullptr);
      return WBEM_S_NO_ERROR;
    });
  }

  // Event queries are the repository's; providers take part only through startEventProviders.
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

  // Routing uses the path's class whether the path names a class or an instance, unlike GetObject.
  // This means static methods of provider-backed classes also reach the provider.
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
      // Passes through any success code the provider reported, not only WBEM_S_NO_ERROR.
      return answer.status;
    });
  }

  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR path, const BSTR method, LONG flags,
                                            IWbemContext* context, IWbemClassObject* in,
                                            IWbemObjectSink* sink) noexcept override {
    return repository_->ExecMethodAsync(path, method, flags, context, in, sink);
  }

 private:
  // The instances that the WQL data query `text` selects, projected to its
  // select list: the repository's instances of the class and its
  // subclasses, and those of every provider-backed class among them,
  // enumerated through the provider one class at a time, all filtered
  // here.  WBEM_E_INVALID_QUERY_TYPE for a language other than WQL,
  // WBEM_E_INVALID_QUERY for a query that does not parse or names
  // properties the class lacks, WBEM_E_INVALID_CLASS for an unknown class;
  // a provider's failure ends the query with its status.
  HRESULT runQuery(BSTR language, BSTR text, std::vector<ObjectState>* out) {
    // Checks run in a fixed order: text, language, parse, class, then property names, so the first
    // problem found decides the status.
    if (text == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    if (language == nullptr ||
        !equalsIgnoreCase(WideView(language, SysStringLen(language)), WIDE("WQL"))) {
      return status(WBEM_E_INVALID_QUERY_TYPE);
    }
    auto parsed = parseInstanceQuery(WideView(text, SysStringLen(text)));
    // The parser's message is dropped; only the status reaches the caller.
    if (std::holds_alternative<std::string>(parsed)) return status(WBEM_E_INVALID_QUERY);
    const InstanceQuery& query = std::get<InstanceQuery>(parsed);
    const ClassPtr definition = ns_->findClass(query.className);
    if (!definition) return status(WBEM_E_INVALID_CLASS);
    // Any problem checkInstanceQuery lists makes the whole query invalid.
    if (!checkInstanceQuery(query, *definition).empty()) return status(WBEM_E_INVALID_QUERY);

    std::vector<ObjectState> candidates;
    HRESULT hr = ns_->instancesOf(definition->name, true, &candidates);
    if (FAILED(hr)) return hr;
    std::vector<ObjectState> subclasses;
    // Subclasses are listed only to find the provider-backed ones among them. The queried class
    // itself heads the list.
    hr = ns_->subclassesOf(definition->name, true, &subclasses);
    if (FAILED(hr)) return hr;
    std::vector<ClassPtr> classes{definition};
    for (const ObjectState& subclass : subclasses) classes.push_back(subclass.definition);
    for (const ClassPtr& klass : classes) {
      const auto provider = ProviderHost::providerOf(*klass);
      // Abstract classes have no instances of their own and are never asked.
      if (!provider || klass->isAbstract()) continue;
      // The class name must be a BSTR for CreateInstanceEnumAsync; UniqueBstr frees it when the
      // loop moves on.
      const UniqueBstr name(
          SysAllocStringLen(klass->name.data(), static_cast<UINT>(klass->name.size())));
      if (!name) return status(WBEM_E_OUT_OF_MEMORY);
      ProviderHost::Answer answer = core_->providers->call(
          ns_, *provider, Role::Enumerate, [&](IWbemServices* s, IWbemObjectSink* sink) {
            // A shallow enumeration keeps each provider to its one class, because subclasses get
            // calls of their own. The query's flags and context are not passed on.
            return s->CreateInstanceEnumAsync(name.get(), WBEM_FLAG_SHALLOW, nullptr, sink);
          });
      // One failing provider ends the whole query. `out` has not been touched yet, so the caller
      // receives nothing partial.
      if (FAILED(answer.status)) return answer.status;
      // Each class is asked for on its own: what a provider hands out of
      // other classes is theirs to answer.
      for (ObjectState& object : answer.objects) {
        // Class objects and instances of other classes are dropped. For example, a Derived
        // instance returned by Base's provider is skipped, because Derived is asked separately;
        // keeping it would list it twice.
        if (object.instance && equalsIgnoreCase(object.definition->name, klass->name)) {
          candidates.push_back(std::move(object));
        }
      }
    }
    // Candidates are tested against the WHERE clause first; only the matches are projected to the
    // select list.
    QueryProjection projection(query);
    for (ObjectState& candidate : candidates) {
      if (instanceMatches(query, candidate)) out->push_back(projection.apply(std::move(candidate)));
    }
    return WBEM_S_NO_ERROR;
  }

  // The parts of `path` when it is a well-formed path into this namespace.
  std::optional<ParsedPath> parsedPath(BSTR path) const {
    // A path with no namespace part counts as this namespace. One that names a namespace must
    // match `ns_`'s path, ignoring case.
    if (path == nullptr) return std::nullopt;
    auto parsed = parseObjectPath(WideView(path, SysStringLen(path)));
    if (!parsed) return std::nullopt;
    if (!parsed->namespacePath.empty() && !equalsIgnoreCase(parsed->namespacePath, ns_->path())) {
      return std::nullopt;
    }
    return parsed;
  }

  // An unknown class gives nothing, so the caller falls back to the repository, which reports the
  // error.
  std::optional<WideString> providerOfClass(WideView className) const {
    const ClassPtr definition = ns_->findClass(className);
    return definition ? ProviderHost::providerOf(*definition) : std::nullopt;
  }

  // The provider of the instance `path` names; nothing for a class path,
  // a path the repository answers (or refuses) itself.
  std::optional<WideString> providerOfInstancePath(BSTR path) const {
    const auto parsed = parsedPath(path);
    // A class path is left to the repository even when its class is provider-backed.
    if (!parsed || parsed->namesClass()) return std::nullopt;
    return providerOfClass(parsed->className);
  }

  const std::shared_ptr<ManagerCore> core_;
  const std::shared_ptr<Namespace> ns_;
  const ComPtr<IWbemServices> repository_;
};

}  // namespace

// `repository` must not be null, since every forwarded method dereferences it.
ComPtr<IWbemServices> makeProviderServices(std::shared_ptr<ManagerCore> core,
                                           std::shared_ptr<Namespace> ns,
                                           ComPtr<IWbemServices> repository) {
  return ComPtr<IWbemServices>(
      new ProviderServices(std::move(core), std::move(ns), std::move(repository)));
}

}  // namespace tessel::cim
