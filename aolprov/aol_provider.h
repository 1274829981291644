// AolProvider: the one COM class aolprov serves.  WMI uses it as instance
// provider (get, enumerate, put), method provider ("clear") and event
// provider for the four Alert on LAN classes in root\cimv2; the Alert on LAN
// agent calls it back through IAgentEvents once it is registered.
//
// Interfaces, in the order QueryInterface compares them: IWbemProviderInit
// (also the object's IUnknown), IWbemServices, IWbemEventProvider,
// IAgentEvents (also IDispatch).  Every AddRef and Release moves the server
// lock.  Release answers the count as it stood before, and the object is
// destroyed only when that prior count is 0: it stays in memory after WMI's
// last release, for its registration threads and the agent's callbacks.
#pragma once

#include <mutex>

#include "aolprov/agent_contract.h"
#include "aolprov/agent_event_access.h"
#include "aolprov/registration_schedule.h"
#include "common/com_object.h"
#include "common/com_ptr.h"
#include "common/server_lock_hooks.h"

namespace tessel::aolprov {

class AolProvider final
    : public ComObject<DestroyWhenPriorCountIsZero<ServerLockHooks>, IWbemProviderInit,
                       IWbemServices, IWbemEventProvider, IAgentEvents> {
 public:
  // A provider without references or namespace whose registration threads
  // wait as `schedule` says; its link to the agent is made at once (nothing
  // when the agent is not installed).
  explicit AolProvider(RegistrationSchedule schedule = kProductSchedule) noexcept
      : schedule_(schedule) {}

  // IWbemProviderInit.  Keeps `pNamespace` and reports WBEM_S_INITIALIZED
  // to `pInitSink`; WBEM_E_INVALID_PARAMETER when either is null.
  HRESULT STDMETHODCALLTYPE Initialize(LPWSTR wszUser, LONG lFlags, LPWSTR wszNamespace,
                                       LPWSTR wszLocale, IWbemServices* pNamespace,
                                       IWbemContext* pCtx,
                                       IWbemProviderInitSink* pInitSink) noexcept override;

  // IWbemServices.  Only the asynchronous get, enumerate, put and method
  // calls are served; every other method answers WBEM_E_NOT_SUPPORTED and
  // calls no sink.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx,
                                          IWbemServices** ppWorkingNamespace,
                                          IWbemCallResult** ppResult) noexcept override;
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* pSink) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG lFlags,
                                            IWbemObjectSink** ppResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                      IWbemClassObject** ppObject,
                                      IWbemCallResult** ppCallResult) noexcept override;
  // The instances of a served class that the path selects.  Returns
  // WBEM_E_INVALID_PARAMETER for a null path or sink,
  // WBEM_E_INVALID_OBJECT_PATH for a path that does not parse and
  // WBEM_E_FAILED when the class cannot be fetched or spawned (also before
  // Initialize), all without calling the sink; a class that is not served
  // ends with SetStatus(WBEM_E_INVALID_CLASS).
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR strObjectPath, LONG lFlags,
                                           IWbemContext* pCtx,
                                           IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                     IWbemCallResult** ppCallResult) noexcept override;
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* pObject, LONG lFlags,
                                          IWbemContext* pCtx,
                                          IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                        IWbemCallResult** ppCallResult) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                             IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR strSuperclass, LONG lFlags,
                                            IWbemContext* pCtx,
                                            IEnumWbemClassObject** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE
  CreateClassEnumAsync(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                       IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                        IWbemCallResult** ppCallResult) noexcept override;
  // Writes the changed instance to the agent and indicates it back.
  // Returns WBEM_E_INVALID_PARAMETER for a null instance or sink and
  // WBEM_E_INVALID_OBJECT_PATH when the instance's path cannot be built;
  // ends with SetStatus(WBEM_E_INVALID_CLASS) for a class not served and
  // with SetStatus(WBEM_E_NOT_FOUND) when nothing could be written.
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* pInst, LONG lFlags,
                                             IWbemContext* pCtx,
                                             IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR strObjectPath, LONG lFlags,
                                           IWbemContext* pCtx,
                                           IWbemCallResult** ppCallResult) noexcept override;
  HRESULT STDMETHODCALLTYPE
  DeleteInstanceAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                      IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR strFilter, LONG lFlags,
                                               IWbemContext* pCtx,
                                               IEnumWbemClassObject** ppEnum) noexcept override;
  // GetObjectAsync of the class name, through this object's IWbemServices.
  HRESULT STDMETHODCALLTYPE
  CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                          IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                      IWbemContext* pCtx,
                                      IEnumWbemClassObject** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery,
                                           LONG lFlags, IWbemContext* pCtx,
                                           IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR strQueryLanguage, const BSTR strQuery,
                                                  LONG lFlags, IWbemContext* pCtx,
                                                  IEnumWbemClassObject** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(
      const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
      IWbemObjectSink* pResponseHandler) noexcept override;
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR strObjectPath, const BSTR strMethodName,
                                       LONG lFlags, IWbemContext* pCtx, IWbemClassObject* pInParams,
                                       IWbemClassObject** ppOutParams,
                                       IWbemCallResult** ppCallResult) noexcept override;
  // Runs "clear" (any letter case) on an event configuration.  Returns
  // WBEM_E_INVALID_PARAMETER for a null path, method name or sink and
  // WBEM_E_INVALID_OBJECT_PATH for a path that does not parse; ends with
  // SetStatus(WBEM_E_INVALID_CLASS) for another class, then
  // SetStatus(WBEM_E_METHOD_NOT_IMPLEMENTED) for another method, and
  // SetStatus(WBEM_E_NOT_FOUND) when the agent is absent or not ready.
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName,
                                            LONG lFlags, IWbemContext* pCtx,
                                            IWbemClassObject* pInParams,
                                            IWbemObjectSink* pResponseHandler) noexcept override;

  // IWbemEventProvider.  Keeps `pSink` for the tether events and starts a
  // registration thread; WBEM_E_INVALID_PARAMETER for a null sink,
  // WBEM_E_FAILED when the thread cannot be started.
  HRESULT STDMETHODCALLTYPE ProvideEvents(IWbemObjectSink* pSink, LONG lFlags) noexcept override;

  // IAgentEvents: the IDispatch operations answer E_FAIL and write nothing.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid,
                                        ITypeInfo** ppTInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept override;
  // Raises one VELSYS_LANTetherEvent into the event sink for codes 3 and
  // 18.  E_FAIL when `detail` is null or no event sink was handed over yet;
  // otherwise S_OK, whether or not an event was raised.
  HRESULT STDMETHODCALLTYPE OnAgentEvent(LONG code, BSTR detail) noexcept override;

 private:
  ~AolProvider() override = default;

  // Own references to the stored namespace and event sink, taken under the
  // lock, so that a concurrent Initialize or ProvideEvents cannot release
  // them while they are in use.
  ComPtr<IWbemServices> nameSpace() const;
  ComPtr<IWbemObjectSink> eventSink() const;

  // A new instance of `className` from the namespace; null when the class
  // cannot be fetched or spawned, or before Initialize.
  ComPtr<IWbemClassObject> spawnInstance(std::string_view className, IWbemContext* context) const;
  // A new output-parameter object of method `method` of `className`; null
  // when any step fails.
  ComPtr<IWbemClassObject> outputParameters(std::string_view className, BSTR method,
                                            IWbemContext* context) const;

  const RegistrationSchedule schedule_;
  mutable std::mutex lock_;
  ComPtr<IWbemServices> nameSpace_;
  ComPtr<IWbemObjectSink> eventSink_;
  const AgentEventAccess agentLink_;
};

}  // namespace tessel::aolprov
