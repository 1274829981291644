// AolProvider: argument checks, the request's object path, the class
// object and the class dispatch of the three asynchronous entry points;
// the handlers do the rest.
#include "aolprov/aol_provider.h"

#include "aolprov/clear_method.h"
#include "aolprov/instance_builders.h"
#include "aolprov/instance_update.h"
#include "aolprov/registration_thread.h"
#include "aolprov/request_sink.h"
#include "aolprov/served_class.h"
#include "aolprov/tether_event.h"
#include "common/ascii.h"
#include "common/cim_text.h"
#include "common/entry_guard.h"
#include "common/errors.h"
#include "common/object_path.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_text.h"

namespace tessel::aolprov {

namespace {

// Turns a WBEM status constant into an HRESULT value for return and for the status maps.
constexpr HRESULT status(LONG code) noexcept {
  return static_cast<HRESULT>(code);
}

// Building the request's path: any error it raises is a bad path.
constexpr StatusMap kPathStatusMap{
    status(WBEM_E_INVALID_OBJECT_PATH), status(WBEM_E_INVALID_OBJECT_PATH),
    status(WBEM_E_INVALID_OBJECT_PATH), status(WBEM_E_INVALID_OBJECT_PATH)};

// The path of a request given as text (read as UTF-8).
HRESULT parsePath(BSTR text, ObjectPath& path) noexcept {
  // Any exception raised while the path is built becomes WBEM_E_INVALID_OBJECT_PATH through
  // kPathStatusMap.
  return guarded(
      [&] {
        // The path text is read through UTF-8 conversion before ObjectPath parses it.
        path = ObjectPath(wideToUtf8(bstrToWide(text)));
        return WBEM_S_NO_ERROR;
      },
      kPathStatusMap);
}

// The path of a request given as an instance: its class and key values.
HRESULT pathOf(IWbemClassObject* instance, ObjectPath& path) noexcept {
  return guarded(
      [&] {
        path = ObjectPath(instance);
        return WBEM_S_NO_ERROR;
      },
      kPathStatusMap);
}

// Gives a UniqueBstr-owned BSTR of the UTF-8 text and raises E_OUTOFMEMORY when allocation fails.
UniqueBstr wideBstr(const std::string& utf8) {
  const WideString wide = utf8ToWide(utf8);
  UniqueBstr text(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
  if (!text) throwPlatformFailure(E_OUTOFMEMORY);
  return text;
}

}  // namespace

HRESULT STDMETHODCALLTYPE AolProvider::Initialize(LPWSTR, LONG, LPWSTR, LPWSTR,
                                                  IWbemServices* pNamespace, IWbemContext*,
                                                  IWbemProviderInitSink* pInitSink) noexcept {
  // Null arguments are refused before anything is stored, so the init sink is never told a status
  // in that case.
  if (pNamespace == nullptr || pInitSink == nullptr) return WBEM_E_INVALID_PARAMETER;
  return guarded([&] {
    ComPtr<IWbemServices> held(pNamespace);
    {
      std::lock_guard guard(lock_);
      // The swap puts the new namespace in place under the lock and leaves the previous one in
      // `held`, so releasing it does not hold up the lock.
      std::swap(nameSpace_, held);
    }
    held.reset();  // the namespace stored before, released outside the lock
    pInitSink->SetStatus(WBEM_S_INITIALIZED, 0);
    return WBEM_S_NO_ERROR;
  });
}

HRESULT STDMETHODCALLTYPE AolProvider::OpenNamespace(const BSTR, LONG, IWbemContext*,
                                                     IWbemServices**, IWbemCallResult**) noexcept {
  // This and every other operation that answers WBEM_E_NOT_SUPPORTED is left out of the provider's
  // service; only the asynchronous get, put and method calls and event provision do work.
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::CancelAsyncCall(IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::QueryObjectSink(LONG, IWbemObjectSink**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::GetObject(const BSTR, LONG, IWbemContext*,
                                                 IWbemClassObject**, IWbemCallResult**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}

HRESULT STDMETHODCALLTYPE AolProvider::GetObjectAsync(const BSTR strObjectPath, LONG,
                                                      IWbemContext* pCtx,
                                                      IWbemObjectSink* pResponseHandler) noexcept {
  // These checks and a path parse error return straight to the caller, without the response
  // handler being told.
  if (strObjectPath == nullptr || pResponseHandler == nullptr) return WBEM_E_INVALID_PARAMETER;
  ObjectPath request;
  if (const HRESULT hr = parsePath(strObjectPath, request); FAILED(hr)) return hr;
  return guarded(
      [&]() -> HRESULT {
        // The class is fetched from the stored namespace and spawned before the served-class test;
        // a missing namespace or class returns WBEM_E_FAILED without the sink being used.
        const ComPtr<IWbemClassObject> instance = spawnInstance(request.modelClass(), pCtx);
        if (!instance) return status(WBEM_E_FAILED);
        RequestSink sink(pResponseHandler);
        const std::optional<ServedClass> served = servedClass(request.modelClass());
        // A class the provider does not serve ends the request through the sink with
        // WBEM_E_INVALID_CLASS.
        if (!served) return sink.finish(WBEM_E_INVALID_CLASS);
        return sink.run([&]() -> HRESULT {
          // buildInstances fills the spawned instance from the path and sends results to the sink;
          // the handler itself always answers success.
          buildInstances(*served, request, instance.get(), sink);
          return WBEM_S_NO_ERROR;
        });
      },
      kHandlerStatusMap);
}

HRESULT STDMETHODCALLTYPE AolProvider::PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                                IWbemCallResult**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                                     IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::DeleteClass(const BSTR, LONG, IWbemContext*,
                                                   IWbemCallResult**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                                        IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                                       IEnumWbemClassObject**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                            IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                                   IWbemCallResult**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}

HRESULT STDMETHODCALLTYPE AolProvider::PutInstanceAsync(
    IWbemClassObject* pInst, LONG, IWbemContext*, IWbemObjectSink* pResponseHandler) noexcept {
  // A null sink is refused like a null instance: there is nothing to end
  // the request with.
  if (pInst == nullptr || pResponseHandler == nullptr) return WBEM_E_INVALID_PARAMETER;
  ObjectPath request;
  // The path comes from the instance's class and key values rather than from text.
  if (const HRESULT hr = pathOf(pInst, request); FAILED(hr)) return hr;
  return guarded(
      [&]() -> HRESULT {
        RequestSink sink(pResponseHandler);
        const std::optional<ServedClass> served = servedClass(request.modelClass());
        if (!served) return sink.finish(WBEM_E_INVALID_CLASS);
        // updateInstance's own HRESULT is what sink.run receives.
        return sink.run([&]() -> HRESULT { return updateInstance(*served, request, pInst, sink); });
      },
      kHandlerStatusMap);
}

HRESULT STDMETHODCALLTYPE AolProvider::DeleteInstance(const BSTR, LONG, IWbemContext*,
                                                      IWbemCallResult**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                           IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                                          IEnumWbemClassObject**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}

HRESULT STDMETHODCALLTYPE
AolProvider::CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                     IWbemObjectSink* pResponseHandler) noexcept {
  // The call goes through the IWbemServices interface, so the enumeration's class text is handled
  // as an object path by GetObjectAsync with all its checks.
  IWbemServices* services = this;
  return services->GetObjectAsync(strFilter, lFlags, pCtx, pResponseHandler);
}

HRESULT STDMETHODCALLTYPE AolProvider::ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                      IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::ExecNotificationQuery(const BSTR, const BSTR, LONG,
                                                             IWbemContext*,
                                                             IEnumWbemClassObject**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::ExecNotificationQueryAsync(const BSTR, const BSTR, LONG,
                                                                  IWbemContext*,
                                                                  IWbemObjectSink*) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}
HRESULT STDMETHODCALLTYPE AolProvider::ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IWbemClassObject*, IWbemClassObject**,
                                                  IWbemCallResult**) noexcept {
  return WBEM_E_NOT_SUPPORTED;
}

HRESULT STDMETHODCALLTYPE AolProvider::ExecMethodAsync(const BSTR strObjectPath,
                                                       const BSTR strMethodName, LONG,
                                                       IWbemContext* pCtx, IWbemClassObject*,
                                                       IWbemObjectSink* pResponseHandler) noexcept {
  // All three are required: the path and method name select the work, and the handler ends the
  // request.
  if (strObjectPath == nullptr || strMethodName == nullptr || pResponseHandler == nullptr) {
    return WBEM_E_INVALID_PARAMETER;
  }
  ObjectPath request;
  if (const HRESULT hr = parsePath(strObjectPath, request); FAILED(hr)) return hr;
  return guarded(
      [&]() -> HRESULT {
        // The output parameters are built before the class and method tests and are null when any
        // lookup fails, because outputParameters absorbs its own errors.
        const ComPtr<IWbemClassObject> outParams =
            outputParameters(request.modelClass(), strMethodName, pCtx);
        RequestSink sink(pResponseHandler);
        // Methods are served only on the event-configuration class.
        if (servedClass(request.modelClass()) != ServedClass::EventConfiguration) {
          return sink.finish(WBEM_E_INVALID_CLASS);
        }
        // The name is lower-cased in ASCII, so "Clear" and "CLEAR" both reach runClear.
        if (lowerCaseAscii(wideToUtf8(bstrToWide(strMethodName))) != "clear") {
          return sink.finish(WBEM_E_METHOD_NOT_IMPLEMENTED);
        }
        return sink.run([&]() -> HRESULT { return runClear(request, outParams.get(), sink); });
      },
      kHandlerStatusMap);
}

HRESULT STDMETHODCALLTYPE AolProvider::ProvideEvents(IWbemObjectSink* pSink, LONG) noexcept {
  if (pSink == nullptr) return WBEM_E_INVALID_PARAMETER;
  return guarded([&]() -> HRESULT {
    ComPtr<IWbemObjectSink> held(pSink);
    {
      std::lock_guard guard(lock_);
      // As in Initialize, the new sink goes in under the lock and the old one is released after
      // the lock is let go.
      std::swap(eventSink_, held);
    }
    held.reset();  // the sink stored before, released outside the lock
    // The sink stays stored even when the registration thread does not start and WBEM_E_FAILED is
    // returned.
    if (!startRegistrationThread(identity(), agentLink_, schedule_)) return status(WBEM_E_FAILED);
    return WBEM_S_NO_ERROR;
  });
}

HRESULT STDMETHODCALLTYPE AolProvider::GetTypeInfoCount(UINT*) noexcept {
  // These four IDispatch operations answer E_FAIL, so only a direct call to OnAgentEvent reaches
  // the provider's callback.
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AolProvider::GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept {
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AolProvider::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID,
                                                     DISPID*) noexcept {
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AolProvider::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                              EXCEPINFO*, UINT*) noexcept {
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE AolProvider::OnAgentEvent(LONG code, BSTR detail) noexcept {
  return guarded(
      [&]() -> HRESULT {
        // A null detail, or no event sink from ProvideEvents yet, is answered E_FAIL to the agent.
        if (detail == nullptr || !eventSink()) return E_FAIL;
        const std::optional<TetherCode> tether = tetherCode(code);
        // Codes that tetherCode does not map are accepted with S_OK and raise no event.
        if (!tether) return S_OK;
        // Each event is raised at once or not at all; a failure to build it
        // is not the agent's concern.
        absorbed([&] {
          const ComPtr<IWbemServices> services = nameSpace();
          if (!services) return;
          const ComPtr<IWbemClassObject> event = makeTetherEvent(services.get(), *tether);
          if (!event) return;
          // The sink is fetched again after the event is built, so a sink that replaced the old
          // one in the meantime receives it.
          if (const ComPtr<IWbemObjectSink> sink = eventSink()) {
            IWbemClassObject* objects[] = {event.get()};
            // The HRESULT of Indicate is not used; the agent is answered S_OK either way.
            sink->Indicate(1, objects);
          }
        });
        return S_OK;
      },
      kComStatusMap);
}

ComPtr<IWbemServices> AolProvider::nameSpace() const {
  // The pointer is copied under the lock and returned by value, so the caller keeps its own
  // reference when another thread swaps the member.
  std::lock_guard guard(lock_);
  return nameSpace_;
}

ComPtr<IWbemObjectSink> AolProvider::eventSink() const {
  std::lock_guard guard(lock_);
  return eventSink_;
}

ComPtr<IWbemClassObject> AolProvider::spawnInstance(std::string_view className,
                                                    IWbemContext* context) const {
  const ComPtr<IWbemServices> services = nameSpace();
  if (!services) return nullptr;
  const UniqueBstr name = wideBstr(std::string(className));
  ComPtr<IWbemClassObject> klass;
  if (FAILED(services->GetObject(name.get(), 0, context, klass.put(), nullptr)) || !klass) {
    return nullptr;
  }
  ComPtr<IWbemClassObject> instance;
  // SpawnInstance's result is not tested; an instance left empty makes GetObjectAsync return
  // WBEM_E_FAILED.
  klass->SpawnInstance(0, instance.put());
  return instance;
}

ComPtr<IWbemClassObject> AolProvider::outputParameters(std::string_view className, BSTR method,
                                                       IWbemContext* context) const {
  ComPtr<IWbemClassObject> outParams;
  // Every failure and every exception in this lookup is absorbed, leaving outParams null for
  // runClear to receive.
  absorbed([&] {
    const ComPtr<IWbemServices> services = nameSpace();
    if (!services) return;
    const UniqueBstr name = wideBstr(std::string(className));
    ComPtr<IWbemClassObject> klass;
    if (FAILED(services->GetObject(name.get(), 0, context, klass.put(), nullptr)) || !klass) return;
    ComPtr<IWbemClassObject> signature;
    // GetMethod is asked for the output signature only; the input signature pointer is null.
    if (FAILED(klass->GetMethod(method, 0, nullptr, signature.put())) || !signature) return;
    signature->SpawnInstance(0, outParams.put());
  });
  return outParams;
}

}  // namespace tessel::aolprov
