// evtrelay's fixed identities: the CLSID that the provider registration
// (schema/registration.mof) names, the server's own AppID, its description
// and the event-log source it reports as.
#pragma once

namespace tessel::evtrelay {

inline constexpr char kEventRelayAppId[] = "{D6891539-8620-4DA6-B87B-D5A91221AD8A}";
inline constexpr char kEventRelayClsid[] = "{1C063EF9-90AD-4377-9400-42D9592D7B77}";
inline constexpr char kEventRelayDescription[] = "Tessel Services CIM Event Consumer/Provider";
inline constexpr char kEventLogSource[] = "Overseer Agent";

}  // namespace tessel::evtrelay
