// The agent stand-in's COM object: IAgentConfig and IAgentNotify as the
// provider uses them, and the stand-in's own IAgentControl.  Every call is
// one change of the shared state file and one journal line; outputs are
// written only when the status is 0, and every call writes its status.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "aolprov/agent_contract.h"
#include "common/com_object.h"
#include "standins/aolagent/agent_control.h"
#include "standins/aolagent/agent_state.h"

namespace tessel::aolagent {

// The number of agent objects alive in the process.
long liveAgentObjects() noexcept;

class AgentObject final
    : public ComObject<DestroyAtZero<>, IAgentConfig, IAgentNotify, IAgentControl> {
 public:
  AgentObject() noexcept;

  // IDispatch (both dual interfaces): the stand-in has no type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID,
                                          DISPID* ids) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override;

  // IAgentConfig
  HRESULT STDMETHODCALLTYPE GetAgentState(LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIdentityStrings(BSTR* first, BSTR* second, BSTR* third, BSTR* fourth,
                                               BSTR* fifth, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFirstEvent(LONG* identifier, BSTR* name, LONG* enabled, LONG* extra,
                                          LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetNextEvent(LONG* identifier, BSTR* name, LONG* enabled, LONG* extra,
                                         LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEventState(LONG identifier, LONG* first, LONG* activated,
                                          LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetEventEnabled(LONG identifier, LONG enabled,
                                            LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE ClearEvent(LONG identifier, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFirstControlFunction(LONG* identifier, BSTR* name, LONG* enabled,
                                                    LONG* extra, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetNextControlFunction(LONG* identifier, BSTR* name, LONG* enabled,
                                                   LONG* extra, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE RestoreDefaults(LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetControlFunctionEnabled(LONG identifier, LONG enabled,
                                                      LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetHeartbeat(LONG* enabled, ULONG* interval, ULONG* minimum,
                                         ULONG* maximum, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetHeartbeat(LONG enabled, ULONG interval,
                                         LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetWatchdog(LONG* enabled, ULONG* timeout, ULONG* minimum,
                                        ULONG* maximum, ULONG* extra,
                                        LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetWatchdog(LONG enabled, ULONG timeout, ULONG extra,
                                        LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetRetry(ULONG* count, ULONG* minimumCount, ULONG* maximumCount,
                                     ULONG* interval, ULONG* minimumInterval,
                                     ULONG* maximumInterval, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetRetry(ULONG count, ULONG interval, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEventPolling(ULONG* interval, ULONG* minimum, ULONG* maximum,
                                            LONG* autoClear, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetEventPolling(ULONG interval, LONG autoClear,
                                            LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetAlertDestination(BSTR* address, USHORT* port,
                                                LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetAlertDestination(BSTR address, USHORT port,
                                                LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEnabled(LONG* enabled, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetEnabled(LONG enabled, LONG* status) noexcept override;

  // IAgentNotify
  HRESULT STDMETHODCALLTYPE Check(LONG first, LONG second, LONG* status) noexcept override;
  HRESULT STDMETHODCALLTYPE RegisterSink(IUnknown* sink, LONG* status) noexcept override;

  // IAgentControl
  HRESULT STDMETHODCALLTYPE Notify(LONG code, BSTR detail, LONG* delivered) noexcept override;
  HRESULT STDMETHODCALLTYPE CountSinks(LONG* count) noexcept override;
  HRESULT STDMETHODCALLTYPE Stop() noexcept override;
  HRESULT STDMETHODCALLTYPE Resume() noexcept override;

 private:
  ~AgentObject() override;

  // What one call found: its status, whether it changed the state, and the
  // decoded arguments and outputs for the journal.
  struct Outcome {
    LONG status = 0;
    bool changed = false;
    std::string text;
  };
  struct Call;

  // Runs one agent operation: an injected failure answers instead when
  // there is one; otherwise `body` reads or changes the state, and
  // `publish` writes the outputs, only when the status is 0.
  template <class Body, class Publish>
  HRESULT call(const char* operation, LONG* status, Body&& body, Publish&& publish) noexcept;

  // One First or Next call of an enumeration.
  enum class List { Events, ControlFunctions };
  HRESULT enumerate(const char* operation, List list, bool first, LONG* identifier, BSTR* name,
                    LONG* enabled, LONG* extra, LONG* status) noexcept;
  HRESULT setFlag(const char* operation, LONG identifier, LONG enabled, LONG* status,
                  List list) noexcept;

  std::mutex cursorLock_;
  // The position of each enumeration; -1 before its First call.
  long eventCursor_ = -1;
  long functionCursor_ = -1;
};

}  // namespace tessel::aolagent
