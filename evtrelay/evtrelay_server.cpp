// The evtrelay server's definition: EventRelayProvider objects, LockServer
// through the server lock, and the "Overseer Agent" event-log source whose
// messages the program's message table formats.
#include "evtrelay/evtrelay_server.h"

#include <new>

#include "evtrelay/event_relay_provider.h"
#include "server/server_identities.h"

namespace tessel::evtrelay {

namespace {

IUnknown* createProvider() {
  IWbemProviderInit* provider = new (std::nothrow) EventRelayProvider();
  return provider;
}

}  // namespace

const server::ServerDefinition& evtrelayServer() noexcept {
  static const server::ServerDefinition definition = {
      server::kEventRelayAppId, server::kEventRelayClsid,           server::kEventRelayDescription,
      createProvider,           server::LockServerMode::ServerLock, server::kEventRelayEventSource,
  };
  return definition;
}

}  // namespace tessel::evtrelay
