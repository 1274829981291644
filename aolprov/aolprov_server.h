// The aolprov server as the shared host runs it: its identities and its
// provider class.
#pragma once

#include "server/server_main.h"

namespace tessel::aolprov {

// The fixed identities of aolprov.  The CLSID is the one the provider
// registration (schema/registration.mof) names; the AppID is the server's
// own.
inline constexpr char kAolProviderAppId[] = "{A0B35EFC-6BCA-4893-A42C-99A7C0220C3E}";
inline constexpr char kAolProviderClsid[] = "{7A70E4E6-6BDF-4B6B-A5B6-9C398AF9755A}";
inline constexpr char kAolProviderDescription[] = "Tessel Services Alert On LAN CIM Provider";

// The definition that aolprov's entry point hands to serverMain: AolProvider
// objects, LockServer through a reference to the class factory, no
// event-log source.
const server::ServerDefinition& aolprovServer() noexcept;

}  // namespace tessel::aolprov
