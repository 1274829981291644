// The stand-in's own control interface, which the real agent does not have:
// tests and the command-line host use it to make the agent call its held
// callback objects, to count them and to let them go.
#pragma once

#include "aolprov/agent_contract.h"
#include "common/interface_id.h"
#include "platform/platform.h"

struct IAgentControl : IUnknown {
  // Calls OnAgentEvent(code, detail) of every held callback object from the
  // agent's own thread (in the multithreaded apartment) and returns when
  // all calls have returned.  `detail` may be null.  `delivered` receives
  // the number of callback objects called.
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG code, BSTR detail, LONG* delivered) = 0;
  // The number of callback objects the agent holds.
  virtual HRESULT STDMETHODCALLTYPE CountSinks(LONG* count) = 0;
  // Releases every held callback object; RegisterSink is refused (status
  // non-zero) until Resume.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Accepts registrations again.
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;

 protected:
  ~IAgentControl() = default;
};

namespace tessel::aolagent {

// {5C3F6A1F-8E2B-4D7A-9B41-2E6F0A7C1D01}
inline constexpr IID IID_IAgentControl = {
    0x5c3f6a1f, 0x8e2b, 0x4d7a, {0x9b, 0x41, 0x2e, 0x6f, 0x0a, 0x7c, 0x1d, 0x01}};

// The RegisterSink status when the agent refuses new callback objects.
inline constexpr LONG kStatusStopped = 21;
// The status of a First/Next call past the last entry.
inline constexpr LONG kStatusNoMoreEntries = 18;
// The status of a call naming an identifier the agent does not know.
inline constexpr LONG kStatusUnknownIdentifier = 2;
// The status of a Set call with a value outside the reported range, or a
// flag other than 0 and 1.
inline constexpr LONG kStatusInvalidValue = 87;

}  // namespace tessel::aolagent

namespace tessel {
TESSEL_INTERFACE_ID(IAgentControl, aolagent::IID_IAgentControl);
}  // namespace tessel
