// SmsForwarder: the client is looked for by its bare name only beside the
// program and in the system directory, never in the current directory or
// along PATH where anyone may put a file of that name; then at the SMS
// client's own place under the Windows directory.  Nothing is locked.
#include "evtrelay/sms_forwarder.h"

#include <string>

#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/classify_event.h"
#include "evtrelay/event_properties.h"

namespace tessel::evtrelay {

namespace {

constexpr char kClientName[] = "smscstat.dll";
constexpr char kClientFolder[] = "\\ms\\sms\\core\\bin\\smscstat.dll";

UniqueModule loadClient() {
  UniqueModule client(LoadLibraryExA(
      kClientName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (client) return client;
  char directory[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
  // 0 is a failure, MAX_PATH or more the size a larger buffer would need:
  // either way there is no directory to look in.
  if (length == 0 || length >= MAX_PATH) return UniqueModule();
  const std::string path = std::string(directory, length) + kClientFolder;
  return UniqueModule(LoadLibraryA(path.c_str()));
}

}  // namespace

SmsForwarder::SmsForwarder() : EventHandler("SMS") {}

DWORD SmsForwarder::messageId(LONG eventClass, const LONG* severity) noexcept {
  DWORD id = 50000u + 10u * static_cast<DWORD>(eventClass);
  // Unsigned throughout: (2147483647 + 1) << 30 wraps instead of overflowing.
  if (severity != nullptr) id += (static_cast<DWORD>(*severity) + 1u) << 30;
  return id;
}

LONG SmsForwarder::handle(const EventDelivery& delivery) {
  IWbemClassObject* event = delivery.event.get();
  if (event == nullptr) return 2;
  const UniqueModule client = loadClient();
  if (!client) return -1;
  const auto create = reinterpret_cast<CreateEntry>(
      reinterpret_cast<void*>(GetProcAddress(client.get(), "CreateSMSStatusMessage")));
  const auto report = reinterpret_cast<ReportEntry>(
      reinterpret_cast<void*>(GetProcAddress(client.get(), "ReportSMSStatusMessage")));

  const EventClass eventClass = classifyEvent(event);
  if (eventClass == 0) return 0;
  const WideString description = propertyText(event, WIDE("Description"));
  const WideString target = propertyText(event, WIDE("TargetObjectPath"));
  LONG severity = 0;
  const bool known = SUCCEEDED(readSeverity(event, &severity));
  const DWORD id = messageId(eventClass, known ? &severity : nullptr);

  HANDLE message = nullptr;
  if (create != nullptr) {
    const std::string text1 = wideToUtf8(description);
    const std::string text2 = wideToUtf8(target);
    create(&message, kComponent, id, 0, text1.c_str(), text2.c_str(), nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  if (report != nullptr) report(message, kComponent, 0, 0);
  return 0;
}

}  // namespace tessel::evtrelay
