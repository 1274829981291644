// The interface identifier of each COM interface type the system uses.  An
// interface without an entry here does not compile where its identifier is
// asked for, so no interface can silently fall back to the zero GUID.
#pragma once

#include "platform/platform.h"

// The Alert on LAN agent's class and interfaces (declared in
// aolprov/agent_contract.h).  The identifiers are the agent's own.
struct IAgentConfig;
struct IAgentNotify;
struct IAgentEvents;

namespace tessel {

// {5C3F6A10-8E2B-4D7A-9B41-2E6F0A7C1D01}
inline constexpr CLSID CLSID_AlertOnLanAgent = {
    0x5c3f6a10, 0x8e2b, 0x4d7a, {0x9b, 0x41, 0x2e, 0x6f, 0x0a, 0x7c, 0x1d, 0x01}};
// {5C3F6A11-8E2B-4D7A-9B41-2E6F0A7C1D01}
inline constexpr IID IID_IAgentConfig = {
    0x5c3f6a11, 0x8e2b, 0x4d7a, {0x9b, 0x41, 0x2e, 0x6f, 0x0a, 0x7c, 0x1d, 0x01}};
// {5C3F6A12-8E2B-4D7A-9B41-2E6F0A7C1D01}
inline constexpr IID IID_IAgentNotify = {
    0x5c3f6a12, 0x8e2b, 0x4d7a, {0x9b, 0x41, 0x2e, 0x6f, 0x0a, 0x7c, 0x1d, 0x01}};
// {5C3F6A13-8E2B-4D7A-9B41-2E6F0A7C1D01}
inline constexpr IID IID_IAgentEvents = {
    0x5c3f6a13, 0x8e2b, 0x4d7a, {0x9b, 0x41, 0x2e, 0x6f, 0x0a, 0x7c, 0x1d, 0x01}};

template <class Interface>
struct InterfaceId;  // no definition on purpose

#define TESSEL_INTERFACE_ID(Interface, iid)            \
  template <>                                          \
  struct InterfaceId<Interface> {                      \
    static const IID& value() noexcept { return iid; } \
  }

TESSEL_INTERFACE_ID(IUnknown, IID_IUnknown);
TESSEL_INTERFACE_ID(IDispatch, IID_IDispatch);
TESSEL_INTERFACE_ID(IClassFactory, IID_IClassFactory);
TESSEL_INTERFACE_ID(IWbemServices, IID_IWbemServices);
TESSEL_INTERFACE_ID(IWbemClassObject, IID_IWbemClassObject);
TESSEL_INTERFACE_ID(IWbemQualifierSet, IID_IWbemQualifierSet);
TESSEL_INTERFACE_ID(IEnumWbemClassObject, IID_IEnumWbemClassObject);
TESSEL_INTERFACE_ID(IWbemObjectSink, IID_IWbemObjectSink);
TESSEL_INTERFACE_ID(IWbemContext, IID_IWbemContext);
TESSEL_INTERFACE_ID(IWbemCallResult, IID_IWbemCallResult);
TESSEL_INTERFACE_ID(IWbemProviderInit, IID_IWbemProviderInit);
TESSEL_INTERFACE_ID(IWbemProviderInitSink, IID_IWbemProviderInitSink);
TESSEL_INTERFACE_ID(IWbemEventProvider, IID_IWbemEventProvider);
TESSEL_INTERFACE_ID(IWbemEventConsumerProvider, IID_IWbemEventConsumerProvider);
TESSEL_INTERFACE_ID(IWbemUnboundObjectSink, IID_IWbemUnboundObjectSink);
TESSEL_INTERFACE_ID(IAgentConfig, IID_IAgentConfig);
TESSEL_INTERFACE_ID(IAgentNotify, IID_IAgentNotify);
TESSEL_INTERFACE_ID(IAgentEvents, IID_IAgentEvents);

template <class Interface>
const IID& interfaceId() noexcept {
  return InterfaceId<Interface>::value();
}

}  // namespace tessel
