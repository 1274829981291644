// ConsoleForwarder: the relay channel of the logical consumer "lumen".  Each
// event becomes one line for the enterprise console's event adapter,
// lumenevent.dll in the "ci" folder of the install directory:
//   <class>;source=TESSEL_SERVICES;msg="<Description>";severity=<word>;origin="<Identifier>";
// in the ANSI code page.  The channel is active only where the console's
// endpoint is installed (EPX_DATDIR in the machine-wide environment).
#pragma once

#include <string>

#include "common/unique_resource.h"
#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class ConsoleForwarder final : public EventHandler {
 public:
  // The adapter's entry: the line, zero-terminated, in the ANSI code page.
  using ProcessEventEntry = LONG(WINAPI*)(const char* line);

  // The largest line handed over, its NUL included.
  static constexpr std::size_t kLineBufferSize = 1000;

  // Whether the machine-wide environment block in the registry defines
  // EPX_DATDIR (its existence only); read from the registry at each call.
  static bool endpointInstalled() noexcept;

  // endpointInstalled() as this process first read it.  The program reads
  // it before its main routine, so a later change is not seen until the
  // next start.
  static bool endpointPresent() noexcept;

  // Loads the adapter when `endpointPresent` is set; never fails: without
  // the adapter or its export the handler has none.
  explicit ConsoleForwarder(bool endpointPresent);
  ~ConsoleForwarder() override;

  // Hands the event's line to the adapter and returns its result: 2 for a
  // delivery without an event, -1 without an adapter entry or when the line
  // cannot fit even with an empty Description.  A __CLASS, Description,
  // Identifier or Severity that is missing, null or not convertible raises
  // a platform-failure error and nothing is called.
  LONG handle(const EventDelivery& delivery) override;

  // Whether the adapter library is loaded (for tests).
  bool adapterLoaded() const noexcept { return static_cast<bool>(library_); }

 private:
  UniqueModule library_;
  ProcessEventEntry entry_ = nullptr;
};

// The console line of one event: the fixed text around the four values.
// When the line and its NUL would pass `bufferSize` bytes, the Description
// is shortened by whole characters until they fit; empty when even an
// empty Description does not fit.  The line is never cut elsewhere.
std::string consoleLine(const WideString& className, const WideString& description,
                        const WideString& identifier, LONG severity,
                        std::size_t bufferSize = ConsoleForwarder::kLineBufferSize);

}  // namespace tessel::evtrelay
