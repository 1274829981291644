// The interface identifier of each COM interface type the system uses.  An
// interface without an entry here does not compile where its identifier is
// asked for, so no interface can silently fall back to the zero GUID.
#pragma once

#include "platform/platform.h"

namespace tessel {

template <class Interface>
struct InterfaceId;  // no definition on purpose

#define TESSEL_INTERFACE_ID(Interface, iid)                           \
  template <>                                                         \
  struct InterfaceId<Interface> {                                     \
    static const IID& value() noexcept { return iid; }                \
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

template <class Interface>
const IID& interfaceId() noexcept {
  return InterfaceId<Interface>::value();
}

}  // namespace tessel
