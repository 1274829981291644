// OverseerForwarder: the relay channel of the logical consumer "ovr".  Each
// event goes to the Overseer agent's event library, ovrevent.dll in the
// "ci" folder of the install directory: a severity code and four texts
// (class, time stamp and Description, category, target), each a
// zero-terminated UTF-16 string valid for the call.  The channel is active
// only where the Overseer agent or server is installed.
#pragma once

#include "common/unique_resource.h"
#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class OverseerForwarder final : public EventHandler {
 public:
  using InitMapEntry = LONG(WINAPI*)();
  using ProcessEventEntry = LONG(WINAPI*)(LONG code, const WCHAR* className, const WCHAR* text,
                                          const WCHAR* category, const WCHAR* target);

  // Whether HKLM\SOFTWARE\Ardent\Overseer\CurrentVersion has a value
  // "Agent" or, failing that, "Server" (existence only); read from the
  // registry at each call.
  static bool overseerInstalled() noexcept;

  // overseerInstalled() as this process first read it.  The program reads
  // it before its main routine, so a later change is not seen until the
  // next start.
  static bool overseerPresent() noexcept;

  // Loads the library when `overseerPresent` is set and calls its InitMap
  // (whatever that raises is absorbed); ProcessEvent is looked up either
  // way.  Never fails.
  explicit OverseerForwarder(bool overseerPresent);
  ~OverseerForwarder() override;

  // Hands the event to ProcessEvent and returns its result: 2 for a
  // delivery without an event, -1 without the entry or when it raised.  A
  // Severity that does not convert to a 32-bit integer raises a
  // platform-failure error before anything is called.
  LONG handle(const EventDelivery& delivery) override;

  // Whether the library is loaded (for tests).
  bool libraryLoaded() const noexcept { return static_cast<bool>(library_); }

  // The severity code of a Severity: 4, 3 and 1 for 0, 1 and 2, 0 for any
  // other value.
  static LONG severityCode(LONG severity) noexcept;

 private:
  UniqueModule library_;
  ProcessEventEntry processEvent_ = nullptr;
  InitMapEntry initMap_ = nullptr;
};

}  // namespace tessel::evtrelay
