// In-process hosting of the servers through their own serve routine.
#include "cimhost/server_hosting.h"

#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "aolprov/aol_provider.h"
#include "aolprov/aolprov_server.h"
#include "cimhost/agent_commands.h"
#include "cimhost/command_error.h"
#include "common/server_lock.h"
#include "evtrelay/evtrelay_server.h"
#include "server/serve.h"

namespace tessel::cimhost {

namespace {

// The class records of the hosted servers as each server's main routine
// builds them, with this program as the module.
server::ServerClassList classRecords() {
  server::ServerClassList classes;
  for (const server::ServerDefinition* definition : hostedServers()) {
    classes.push_back(server::classRecordOf(*definition, server::modulePath()));
  }
  return classes;
}

// Registers or unregisters each hosted server on its own, as its own
// /RegServer or /UnregServer would.
void changeRegistration(bool add) {
  for (const server::ServerDefinition* definition : hostedServers()) {
    const std::string module = server::modulePath();
    const bool complete = add ? server::registerServer(*definition, module)
                              : server::unregisterServer(*definition, module);
    if (!complete) {
      throw CommandError(std::string("the registry refused an entry of ") +
                         definition->description);
    }
  }
}

// The aolprov providers made in this process.  An AolProvider is destroyed
// only by one Release beyond its last reference (it outlives WMI's release
// on purpose, for its registration threads and the agent's callbacks);
// once the servers have ended and nothing reaches them any more, the host
// gives each that Release.
struct HostedProviders {
  std::mutex lock;
  std::vector<IWbemProviderInit*> objects;
};

HostedProviders& hostedProviders() {
  static HostedProviders* const providers = new HostedProviders;  // used until exit
  return *providers;
}

// The provider's registration thread waits 12 pauses of 100 ms here, not
// of 5000 ms: the process lasts one command, and it ends only once the
// thread has let go of the provider.
IUnknown* createHostedAolProvider() {
  IWbemProviderInit* provider =
      new (std::nothrow) aolprov::AolProvider(aolprov::RegistrationSchedule{12, 100});
  if (provider == nullptr) return nullptr;
  HostedProviders& hosted = hostedProviders();
  std::lock_guard guard(hosted.lock);
  try {
    hosted.objects.push_back(provider);
  } catch (...) {
    // Not destroyed at the end, as in the program: the process ends soon.
  }
  return provider;
}

// Destroys the providers made: each was released as often as it was
// referenced, so its count is 0 and one more Release destroys it (the
// server lock that Release gives back is taken first).
void destroyHostedProviders() {
  std::vector<IWbemProviderInit*> objects;
  {
    HostedProviders& hosted = hostedProviders();
    std::lock_guard guard(hosted.lock);
    objects.swap(hosted.objects);
  }
  for (IWbemProviderInit* provider : objects) {
    ServerLock balance;
    balance.lock();
    provider->Release();
  }
}

// aolprov as its program defines it, with the hosted provider.
const server::ServerDefinition& hostedAolprov() {
  static const server::ServerDefinition definition = [] {
    server::ServerDefinition hosted = aolprov::aolprovServer();
    hosted.createProvider = createHostedAolProvider;
    return hosted;
  }();
  return definition;
}

}  // namespace

const std::vector<const server::ServerDefinition*>& hostedServers() {
  static const std::vector<const server::ServerDefinition*> servers = {
      &evtrelay::evtrelayServer(),
      &hostedAolprov(),
  };
  return servers;
}

void registerHostedServers() {
  changeRegistration(true);
}

void unregisterHostedServers() {
  changeRegistration(false);
}

void hostServers(const std::function<void()>& work) {
  server::ServerClassList classes = classRecords();
  std::exception_ptr failure;
  server::serve(classes, [&] {
    // Held while the work runs, so that the count reaches 0 (and the serve
    // routine's message loop ends) only after the work is done and every
    // reference and intake thread it caused has let go.
    ServerLock lock;
    lock.lock();
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // The agent keeps the providers registered with it until it is told
    // to let go; they would hold the server up for ever.
    stopAgentCallbacks();
    lock.unlock();
  });
  destroyHostedProviders();
  if (failure) std::rethrow_exception(failure);
}

HRESULT ComActivator::createInstance(REFCLSID clsid, REFIID iid, void** object) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, iid, object);
}

}  // namespace tessel::cimhost
