// SmsForwarder: the relay channel of the logical consumer "sms".  Each
// classified event becomes one status message of the SMS client
// (smscstat.dll): created with the component "Velmar Tessel", an identifier
// that carries the event class and, in its two top bits, the severity, and
// the event's Description and TargetObjectPath (UTF-8); then reported.
#pragma once

#include "evtrelay/event_handler.h"

namespace tessel::evtrelay {

class SmsForwarder final : public EventHandler {
 public:
  using CreateEntry = LONG(WINAPI*)(HANDLE* message, const char* component, DWORD id, DWORD,
                                    const char* text1, const char* text2, const char* text3,
                                    const char* text4, const char* text5, const char* text6,
                                    const char* text7, const char* text8, const char* text9,
                                    const char* text10);
  using ReportEntry = LONG(WINAPI*)(HANDLE message, const char* component, DWORD, DWORD);

  static constexpr char kComponent[] = "Velmar Tessel";

  SmsForwarder();

  // Loads the client for this event, sends the message and frees the
  // client: 2 for a delivery without an event, -1 when the client does not
  // load, otherwise 0 (also when nothing was sent).
  LONG handle(const EventDelivery& delivery) override;

  // The message identifier of event class `eventClass`: 50000 + 10 x class,
  // with (severity + 1) mod 4 in bits 31 and 30 when a severity is given.
  static DWORD messageId(LONG eventClass, const LONG* severity) noexcept;
};

}  // namespace tessel::evtrelay
