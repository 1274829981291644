// The servers hosted in this process.  The host makes their provider
// classes available to COM exactly as each server's serve routine does
// (its class factory registered with CoRegisterClassObject), and the object
// manager creates providers through COM activation of the CLSIDs that the
// provider registration MOF names.  Registration writes what the servers'
// /RegServer writes, with this program as the module: it carries evtrelay's
// message table, so it is also the event-log source's message file.
//
// Each server that lands adds its definition to hostedServers().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cim/provider_activator.h"
#include "server/server_main.h"

namespace tessel::cimhost {

// The definitions of the servers this program hosts, in registration order.
const std::vector<const server::ServerDefinition*>& hostedServers();

// Writes every hosted server's registration (COM keys with this program as
// the module, event-log source with this program as message file).
// Raises CommandError when an entry could not be written.
void registerHostedServers();

// Deletes those entries again.  Raises CommandError when one stays.
void unregisterHostedServers();

// Runs `work` on the calling thread, which becomes the servers' main
// thread, while every hosted server's class is registered with COM as its
// serve routine registers it; returns once `work` has returned and the
// server lock has fallen back to 0: every provider released and every
// event delivery finished.  What `work` raises is raised again then.  Once
// per process.
void hostServers(const std::function<void()>& work);

// Provider activation through COM: CoCreateInstance of the CLSID as a local
// server, as WMI activates the servers' providers.
class ComActivator final : public cim::ProviderActivator {
 public:
  HRESULT createInstance(REFCLSID clsid, REFIID iid, void** object) override;
};

}  // namespace tessel::cimhost
