// The evtrelay server's definition: its identities, EventRelayProvider
// objects, LockServer through the server lock, and its event-log source,
// whose messages the program's message table formats.
#include "evtrelay/evtrelay_server.h"

#include <new>

#include "evtrelay/event_relay_provider.h"
#include "evtrelay/evtrelay_identity.h"

namespace tessel::evtrelay {

namespace {

IUnknown* createProvider() {
  IWbemProviderInit* provider = new (std::nothrow) EventRelayProvider();
  return provider;
}

}  // namespace

const server::ServerDefinition& evtrelayServer() noexcept {
  static const server::ServerDefinition definition = {
      kEventRelayAppId,
      kEventRelayClsid,
      kEventRelayDescription,
      createProvider,
      server::LockServerMode::ServerLock,
      kEventLogSource,
  };
  return definition;
}

}  // namespace tessel::evtrelay
