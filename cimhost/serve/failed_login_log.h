// The Application event-log entry of a failed login to the endpoint: an
// audit failure of the source "Tessel CIM Server" naming the user and the
// client's address.
#pragma once

#include <string>

namespace tessel::cimhost {

// The event-log source of the endpoint's entries.
inline constexpr char kServeEventSource[] = "Tessel CIM Server";

// Writes the entry; a log that cannot be written is passed over (the
// request has been refused either way).
void logFailedLogin(const std::string& user, const std::string& clientAddress);

}  // namespace tessel::cimhost
