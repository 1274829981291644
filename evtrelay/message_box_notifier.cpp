// MessageBoxNotifier: the time stamp's wall-clock fields are read as local
// time (its UTC offset plays no part) and written with "%#c" in the user's
// locale, which the handler selects for the whole process.
#include "evtrelay/message_box_notifier.h"

#include <ctime>
#include <string>

#include "common/cim_date_time.h"
#include "common/entry_guard.h"
#include "common/errors.h"
#include "common/message_catalog.h"
#include "common/text_conversion.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/event_properties.h"

namespace tessel::evtrelay {

namespace {

constexpr std::size_t kTimeBufferSize = 128;

// The time stamp as the locale's long date and time; raises when it is no
// 25-character CIM date-time or out of the calendar's range, and gives
// empty text when the formatted time does not fit its buffer.
WideString timeText(IWbemClassObject* event) {
  const CimDateTime stamp = CimDateTime::parse(wideToUtf8(propertyText(event, WIDE("TimeStamp"))));
  const std::time_t moment = stamp.toTimeT();
  std::tm local{};
  if (moment == -1 || _localtime64_s(&local, &moment) != 0) {
    throwInvalidArgument(message::kTimeTooSmall);
  }
  _wsetlocale(LC_ALL, WIDE(".ACP"));
  WCHAR buffer[kTimeBufferSize] = {};
  const std::size_t length = wcsftime(buffer, kTimeBufferSize, WIDE("%#c"), &local);
  return WideString(buffer, length);
}

}  // namespace

MessageBoxNotifier::MessageBoxNotifier() : EventHandler("GUI") {}

UINT MessageBoxNotifier::iconOf(LONG severity) noexcept {
  switch (severity) {
    case 0:
      return MB_ICONINFORMATION;
    case 1:
      return MB_ICONWARNING;
    case 2:
      return MB_ICONERROR;
    default:
      return 0;
  }
}

WideString MessageBoxNotifier::boxText(IWbemClassObject* event) {
  WideString time;
  // wcsftime answering 0 (the text would not fit) shows "*" as well.
  if (!absorbed([&] { time = timeText(event); }) || time.empty()) time = WIDE("*");
  WideString box = time + WIDE("\n\n");
  absorbed([&] { box += propertyText(event, WIDE("Description")); });
  return box;
}

LONG MessageBoxNotifier::handle(const EventDelivery& delivery) {
  IWbemClassObject* event = delivery.event.get();
  if (event == nullptr) return 2;
  const WideString box = boxText(event);
  const UINT icon = iconOf(severityOf(event));
  WideString caption;
  const bool found = absorbed([&] {
    WideString path;
    MessageCatalog::cataloguePath(path);
    caption = MessageCatalog::loadMessage(path, kCaptionMessage);
  });
  if (!found) caption = WIDE("*");
  MessageBoxW(nullptr, box.c_str(), caption.c_str(), icon | MB_DEFAULT_DESKTOP_ONLY);
  return 0;
}

}  // namespace tessel::evtrelay
