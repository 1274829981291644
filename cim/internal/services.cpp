// IWbemServices of one namespace.
#include "cim/internal/services.h"

#include "cim/internal/enumerator.h"
#include "cim/internal/event_sink.h"
#include "cim/internal/provider_services.h"
#include "cim/object_path.h"
#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"

namespace tessel::cim {

namespace {

// Nulls an out-parameter when the caller passed one, so failing calls leave no stale pointer
// behind.
template <class Pointer>
void clearOut(Pointer** out) noexcept {
  if (out != nullptr) *out = nullptr;
}

// The repository's own services: it answers from the namespace and raises instance events through
// the core. makeServices puts provider services in front of it.
class Services final : public ComObject<DestroyAtZero<>, IWbemServices> {
 public:
  Services(std::shared_ptr<ManagerCore> core, std::shared_ptr<Namespace> ns)
      : core_(std::move(core)), ns_(std::move(ns)) {}

  // Both out-parameters are nulled before the refusal.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices** services,
                                          IWbemCallResult** result) noexcept override {
    clearOut(services);
    clearOut(result);
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // Each call hands out a new event sink bound to this namespace; detach passes the only reference
  // to the caller.
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink** sink) noexcept override {
    if (sink == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *sink = nullptr;
    return guarded([&]() -> HRESULT {
      *sink = makeEventSink(core_, ns_).detach();
      return S_OK;
    });
  }

  // The path is parsed and its namespace checked before any lookup. The call result is always null
  // because the call completes before it returns.
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG, IWbemContext*,
                                      IWbemClassObject** object,
                                      IWbemCallResult** result) noexcept override {
    clearOut(object);
    clearOut(result);
    return guarded([&]() -> HRESULT {
      ParsedPath parsed;
      const HRESULT checked = parsePath(path, &parsed);
      if (FAILED(checked)) return checked;
      ObjectState state;
      const HRESULT hr = ns_->getObject(parsed, &state);
      if (FAILED(hr)) return hr;
      // With a null object pointer the lookup still runs, so the call only reports whether the
      // object exists.
      if (object != nullptr) *object = makeObject(std::move(state)).detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                     IWbemCallResult** result) noexcept override {
    clearOut(result);
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                        IWbemCallResult** result) noexcept override {
    clearOut(result);
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // A null or empty superclass gives an empty name that is passed on unchanged. Any other name
  // must be an identifier, or the call fails with WBEM_E_INVALID_CLASS before the namespace is
  // consulted. The enumeration is deep unless WBEM_FLAG_SHALLOW is set.
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR superclass, LONG flags, IWbemContext*,
                                            IEnumWbemClassObject** enumerator) noexcept override {
    clearOut(enumerator);
    if (enumerator == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      const WideView name =
          superclass == nullptr ? WideView() : WideView(superclass, SysStringLen(superclass));
      if (!name.empty() && !isIdentifier(name)) return status(WBEM_E_INVALID_CLASS);
      std::vector<ObjectState> classes;
      const HRESULT hr = ns_->subclassesOf(name, (flags & WBEM_FLAG_SHALLOW) == 0, &classes);
      if (FAILED(hr)) return hr;
      *enumerator = makeEnumerator(std::move(classes)).detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                 IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // The instance is read into a state of its own; a class object, or anything unreadable, is
  // rejected as an invalid parameter.
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* instance, LONG flags, IWbemContext*,
                                        IWbemCallResult** result) noexcept override {
    clearOut(result);
    return guarded([&]() -> HRESULT {
      ObjectState state;
      if (FAILED(readObjectState(instance, &state)) || !state.instance) {
        return status(WBEM_E_INVALID_PARAMETER);
      }
      // Only the two mode flags are kept. Zero means create or update; setting both, e.g.
      // WBEM_FLAG_CREATE_ONLY | WBEM_FLAG_UPDATE_ONLY, asks for the impossible and is rejected
      // before the namespace is touched.
      const LONG mode = flags & (WBEM_FLAG_CREATE_ONLY | WBEM_FLAG_UPDATE_ONLY);
      if (mode == (WBEM_FLAG_CREATE_ONLY | WBEM_FLAG_UPDATE_ONLY)) {
        return status(WBEM_E_INVALID_PARAMETER);
      }
      Namespace::PutResult put = ns_->putInstance(state, mode, true);
      if (FAILED(put.status)) return put.status;
      // The event is raised only after the put succeeded. An instance that replaced an earlier one
      // raises a modification event carrying that earlier instance; a new one raises a creation
      // event.
      if (put.previous) {
        core_->raiseInstanceEvent(ns_, "__InstanceModificationEvent", put.stored, &*put.previous);
      } else {
        core_->raiseInstanceEvent(ns_, "__InstanceCreationEvent", put.stored, nullptr);
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                             IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // Uses the same path checks as GetObject. The deletion event carries the instance as it was
  // removed and is raised only when the delete succeeded.
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR path, LONG, IWbemContext*,
                                           IWbemCallResult** result) noexcept override {
    clearOut(result);
    return guarded([&]() -> HRESULT {
      ParsedPath parsed;
      const HRESULT checked = parsePath(path, &parsed);
      if (FAILED(checked)) return checked;
      ObjectState removed;
      const HRESULT hr = ns_->deleteInstance(parsed, true, &removed);
      if (FAILED(hr)) return hr;
      core_->raiseInstanceEvent(ns_, "__InstanceDeletionEvent", removed, nullptr);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // The class name is required here, unlike CreateClassEnum's superclass, and must be an
  // identifier. The enumeration is deep unless WBEM_FLAG_SHALLOW is set, and the enumerator holds
  // copies taken at this moment.
  HRESULT STDMETHODCALLTYPE
  CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext*,
                     IEnumWbemClassObject** enumerator) noexcept override {
    clearOut(enumerator);
    if (className == nullptr || enumerator == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      const WideView name(className, SysStringLen(className));
      if (!isIdentifier(name)) return status(WBEM_E_INVALID_CLASS);
      std::vector<ObjectState> objects;
      const HRESULT hr = ns_->instancesOf(name, (flags & WBEM_FLAG_SHALLOW) == 0, &objects);
      if (FAILED(hr)) return hr;
      *enumerator = makeEnumerator(std::move(objects)).detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                    IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // Queries are refused here; the provider services in front of this object answer ExecQuery and
  // ExecQueryAsync.
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                      IEnumWbemClassObject** enumerator) noexcept override {
    clearOut(enumerator);
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE
  ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                        IEnumWbemClassObject** enumerator) noexcept override {
    clearOut(enumerator);
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // The output-parameters object and the call result are nulled before the refusal.
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                       IWbemClassObject*, IWbemClassObject** out,
                                       IWbemCallResult** result) noexcept override {
    clearOut(out);
    clearOut(result);
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                            IWbemClassObject*, IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

 private:
  // The parts of `path`: WBEM_E_INVALID_PARAMETER for no path,
  // WBEM_E_INVALID_OBJECT_PATH for a malformed one, WBEM_E_INVALID_NAMESPACE
  // for a path into another namespace.  The server part is not checked.
  HRESULT parsePath(BSTR path, ParsedPath* out) const {
    // An empty BSTR is treated like a null one.
    if (path == nullptr || SysStringLen(path) == 0) return status(WBEM_E_INVALID_PARAMETER);
    auto parsed = parseObjectPath(WideView(path, SysStringLen(path)));
    if (!parsed) return status(WBEM_E_INVALID_OBJECT_PATH);
    // A path with no namespace part is taken as relative to this namespace; a namespace part must
    // match this namespace's path ignoring case, so "ROOT\\default:Foo" passes in "root\\default".
    if (!parsed->namespacePath.empty() && !equalsIgnoreCase(parsed->namespacePath, ns_->path())) {
      return status(WBEM_E_INVALID_NAMESPACE);
    }
    *out = std::move(*parsed);
    return S_OK;
  }

  const std::shared_ptr<ManagerCore> core_;
  const std::shared_ptr<Namespace> ns_;
};

}  // namespace

// The repository services get their own copies of core and ns before both are moved into the
// provider services that wrap them.
ComPtr<IWbemServices> makeServices(std::shared_ptr<ManagerCore> core,
                                   std::shared_ptr<Namespace> ns) {
  ComPtr<IWbemServices> repository(make<Services>(core, ns).get());
  return makeProviderServices(std::move(core), std::move(ns), std::move(repository));
}

}  // namespace tessel::cim
