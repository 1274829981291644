// The evtrelay server as the shared host runs it: its identities, its
// provider class and its event-log source.
#pragma once

#include "server/server_main.h"

namespace tessel::evtrelay {

// The definition that evtrelay's entry point hands to serverMain.
const server::ServerDefinition& evtrelayServer() noexcept;

}  // namespace tessel::evtrelay
