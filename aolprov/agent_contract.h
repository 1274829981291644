// What the provider expects of the Alert on LAN agent: its two dual
// interfaces and the callback interface the provider implements.
//
// Every operation ends with a 32-bit status output that the caller presets
// to kStatusPreset; 0 means success.  Flags are 32-bit, 1 on and 0 off.
// Names are BSTRs that the caller frees.  Identifiers are 32-bit, counts and
// intervals unsigned 32-bit, the alert port 16-bit.  The method tables are
// in the agent's published order (after IDispatch's four operations).
#pragma once

#include "common/interface_id.h"
#include "platform/platform.h"

namespace tessel::aolprov {

// The value every status output is preset to before a call.
inline constexpr LONG kStatusPreset = 35;

// Class context of the agent's creation: in-process, local or remote server.
inline constexpr DWORD kAgentClassContext = 21;

// Presence of the agent: this key under HKEY_LOCAL_MACHINE.
inline constexpr char kAgentPresenceKey[] = "SOFTWARE\\Intel\\Alert on LAN\\Agent";

}  // namespace tessel::aolprov

struct IAgentConfig : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetAgentState(LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIdentityStrings(BSTR* first, BSTR* second, BSTR* third,
                                                       BSTR* fourth, BSTR* fifth, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstEvent(LONG* identifier, BSTR* name, LONG* enabled,
                                                  LONG* extra, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextEvent(LONG* identifier, BSTR* name, LONG* enabled,
                                                 LONG* extra, LONG* status) = 0;
  // The agent writes both flags; callers may pass one location for both.
  virtual HRESULT STDMETHODCALLTYPE GetEventState(LONG identifier, LONG* first, LONG* activated,
                                                  LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventEnabled(LONG identifier, LONG enabled,
                                                    LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearEvent(LONG identifier, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstControlFunction(LONG* identifier, BSTR* name,
                                                            LONG* enabled, LONG* extra,
                                                            LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextControlFunction(LONG* identifier, BSTR* name,
                                                           LONG* enabled, LONG* extra,
                                                           LONG* status) = 0;
  // The tenth operation: the agent's reset to its factory settings, which
  // the provider never calls.
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaults(LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetControlFunctionEnabled(LONG identifier, LONG enabled,
                                                              LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeartbeat(LONG* enabled, ULONG* interval, ULONG* minimum,
                                                 ULONG* maximum, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeartbeat(LONG enabled, ULONG interval, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWatchdog(LONG* enabled, ULONG* timeout, ULONG* minimum,
                                                ULONG* maximum, ULONG* extra, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWatchdog(LONG enabled, ULONG timeout, ULONG extra,
                                                LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRetry(ULONG* count, ULONG* minimumCount, ULONG* maximumCount,
                                             ULONG* interval, ULONG* minimumInterval,
                                             ULONG* maximumInterval, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRetry(ULONG count, ULONG interval, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEventPolling(ULONG* interval, ULONG* minimum, ULONG* maximum,
                                                    LONG* autoClear, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventPolling(ULONG interval, LONG autoClear,
                                                    LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAlertDestination(BSTR* address, USHORT* port,
                                                        LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAlertDestination(BSTR address, USHORT port,
                                                        LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnabled(LONG* enabled, LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEnabled(LONG enabled, LONG* status) = 0;

 protected:
  ~IAgentConfig() = default;
};

struct IAgentNotify : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Check(LONG first, LONG second, LONG* status) = 0;
  // Holds `sink` and calls its IAgentEvents when the agent has something to
  // report.
  virtual HRESULT STDMETHODCALLTYPE RegisterSink(IUnknown* sink, LONG* status) = 0;

 protected:
  ~IAgentNotify() = default;
};

// The callback interface: implemented by the provider, called by the agent
// on the agent's own threads.
struct IAgentEvents : IDispatch {
  // `code` is the agent's event code; `detail` the agent's text about it,
  // never null when the agent calls.
  virtual HRESULT STDMETHODCALLTYPE OnAgentEvent(LONG code, BSTR detail) = 0;

 protected:
  ~IAgentEvents() = default;
};
