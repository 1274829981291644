// The fixed identities of the two servers.  The CLSIDs are those that the
// provider registration (schema/registration.mof) names; the AppIDs are
// the servers' own.
#pragma once

namespace tessel::server {

inline constexpr char kAolProviderAppId[] = "{A0B35EFC-6BCA-4893-A42C-99A7C0220C3E}";
inline constexpr char kAolProviderClsid[] = "{7A70E4E6-6BDF-4B6B-A5B6-9C398AF9755A}";
inline constexpr char kAolProviderDescription[] = "Tessel Services Alert On LAN CIM Provider";

inline constexpr char kEventRelayAppId[] = "{D6891539-8620-4DA6-B87B-D5A91221AD8A}";
inline constexpr char kEventRelayClsid[] = "{1C063EF9-90AD-4377-9400-42D9592D7B77}";
inline constexpr char kEventRelayDescription[] = "Tessel Services CIM Event Consumer/Provider";
inline constexpr char kEventRelayEventSource[] = "Overseer Agent";

}  // namespace tessel::server
