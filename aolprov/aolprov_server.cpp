/*
 * Builds the single server definition aolprov hands to the shared host, whose factory makes a new
 * AolProvider for each creation request.
 */
#include "aolprov/aolprov_server.h"

#include <new>

#include "aolprov/aol_provider.h"

namespace tessel::aolprov {

namespace {

IUnknown* createProvider() {
  // Nothrow new gives null when allocation fails; converting through IWbemProviderInit picks the
  // base that serves as the object's IUnknown.
  IWbemProviderInit* provider = new (std::nothrow) AolProvider();
  return provider;
}

}  // namespace

const server::ServerDefinition& aolprovServer() noexcept {
  static const server::ServerDefinition definition = {
      kAolProviderAppId,
      kAolProviderClsid,
      kAolProviderDescription,
      createProvider,
      server::LockServerMode::FactoryReference,
      nullptr,
  };
  return definition;
}

}  // namespace tessel::aolprov
