// Creating a provider as WMI does before its first use: an object of its
// CLSID from the provider activator, then, when it has IWbemProviderInit,
// Initialize with the namespace, waiting up to 30 seconds for the
// provider's report on its initialisation sink.
#pragma once

#include <functional>

#include "cim/provider_activator.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"

namespace tessel::cim {

// A new provider of `clsid`, initialised for the namespace `namespacePath`
// with the IWbemServices that `services` makes (asked for only when the
// provider is initialised); null when it cannot be created, when
// Initialize fails, or when the provider reports a failure or nothing in
// time.
ComPtr<IUnknown> createInitialisedProvider(ProviderActivator& activator, REFCLSID clsid,
                                           const std::function<ComPtr<IWbemServices>()>& services,
                                           WideView namespacePath);

}  // namespace tessel::cim
