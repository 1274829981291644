// MessageBoxNotifier: the relay channel of the logical consumer "gui".  Each
// event is shown in a message box on the default desktop: its time stamp as
// the locale's long date and time, a blank line and its Description, with
// an icon for its Severity and the message catalogue's text 10401 as the
// caption.  The box blocks the intake thread until it is closed.
#pragma once

#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class MessageBoxNotifier final : public EventHandler {
 public:
  // The catalogue message of the box's caption.
  static constexpr UINT kCaptionMessage = 10401;

  MessageBoxNotifier();

  // Shows the box and returns 0 once it is closed (or could not be shown);
  // 2 for a delivery without an event.  A Severity that does not convert to
  // a 32-bit integer raises a platform-failure error and no box is shown.
  LONG handle(const EventDelivery& delivery) override;

  // The box's text: the time stamp (or "*"), two line feeds, the
  // Description.  Sets the process's runtime locale to the user's.
  static WideString boxText(IWbemClassObject* event);

  // The icon of a Severity: information, warning and error for 0, 1 and 2;
  // none otherwise.
  static UINT iconOf(LONG severity) noexcept;
};

}  // namespace tessel::evtrelay
