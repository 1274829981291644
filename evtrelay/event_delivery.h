// EventDelivery: one delivered event on its way from IndicateToConsumer to
// the handler that its logical consumer selects.  The record holds one
// reference to each of its three objects (any of which may be null) and is
// owned by the intake thread that receives it; destroying it releases them.
#pragma once

#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::evtrelay {

struct EventDelivery {
  // The provider's namespace; null if Initialize never supplied one.
  ComPtr<IWbemServices> nameSpace;
  // The logical consumer instance the event was delivered for.
  ComPtr<IWbemClassObject> consumer;
  // The event object.
  ComPtr<IWbemClassObject> event;
};

}  // namespace tessel::evtrelay
