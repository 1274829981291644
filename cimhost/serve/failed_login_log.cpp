// The failed-login entry.
#include "cimhost/serve/failed_login_log.h"

#include "common/unique_resource.h"
#include "platform/platform.h"

namespace tessel::cimhost {

void logFailedLogin(const std::string& user, const std::string& clientAddress) {
  // Without a registered source the entry is dropped silently.
  const UniqueEventSource source(RegisterEventSourceA(nullptr, kServeEventSource));
  if (!source) return;
  const std::string shown = user.empty() ? "(no user name)" : user;
  const std::string text =
      "Failed login to the CIM server for user \"" + shown + "\" from " + clientAddress + ".";
  const char* strings[] = {text.c_str(), shown.c_str(), clientAddress.c_str()};
  // An audit-failure event with ID 1 and category 0, carrying three insertion strings: the whole
  // sentence, the shown user name, and the client address.
  ReportEventA(source.get(), EVENTLOG_AUDIT_FAILURE, 0, 1, nullptr, 3, 0, strings, nullptr);
}

}  // namespace tessel::cimhost
