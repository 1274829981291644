// RedundantNicEventRaiser: the consumer names are compared in the order of
// the table; the raised event's text is the monitored instance's Message,
// read once, so the description and the event describe the same change.
#include "evtrelay/redundant_nic_event_raiser.h"

#include <new>
#include <string_view>

#include "common/ascii.h"
#include "common/entry_guard.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/derived_event.h"

namespace tessel::evtrelay {

namespace {

// The identifier passed with every event this handler raises, whichever class is raised.
constexpr WCHAR kIdentifier[] = WIDE("RedundantNIC");

struct Raised {
  WideView consumerName;  // lower case
  const WCHAR* raisedClass;
};

// Matched exactly against the consumer's Name after ASCII lower-casing, so
// "RedundantNIC|Switchover" selects the second entry; any other name selects none.
const Raised kRaised[] = {
    {WIDE("redundantnic"), WIDE("VELSYS_RedundantNetworkAdapterEvent")},
    {WIDE("redundantnic|switchover"), WIDE("VELSYS_RedundantNetworkAdapterSwitchoverEvent")},
    {WIDE("redundantnic|switchback"), WIDE("VELSYS_RedundantNetworkAdapterSwitchbackEvent")},
};

// With a null consumer no Name is read, so no entry matches and the handler returns -1.
const WCHAR* raisedClassOf(IWbemClassObject* consumer) {
  VariantHolder name;
  if (consumer != nullptr) consumer->Get(WIDE("Name"), 0, name.receive(), nullptr, nullptr);
  const WideString lower = lowerCaseAscii(variantToWide(name.get()));
  for (const Raised& raised : kRaised) {
    if (raised.consumerName == lower) return raised.raisedClass;
  }
  return nullptr;
}

}  // namespace

RedundantNicEventRaiser::RedundantNicEventRaiser() : EventHandler("RedundantNIC") {}

// The caller owns the returned VARIANT. A text that ends in CR LF loses those two characters
// ("Link lost\r\n", 11 characters, gives "Link lost", 9); any other value, including one that
// fails to convert or to allocate, is returned as a copy of `message`.
VARIANT RedundantNicEventRaiser::descriptionOf(const VARIANT& message) {
  VariantHolder shortened;
  // A value that cannot be read as text is passed on as it is.
  absorbed([&] {
    VariantHolder text(message);
    if (text.type() != VT_BSTR) {
      VariantHolder converted;
      throwIfFailed(VariantChangeType(converted.receive(), text.in(), 0, VT_BSTR));
      text = std::move(converted);
    }
    const BSTR value = text.get().bstrVal;
    const UINT length = SysStringLen(value);
    // The length test keeps both indexes inside the string.
    if (length < 2 || value[length - 2] != 0x0D || value[length - 1] != 0x0A) return;
    VARIANT* out = shortened.receive();
    out->bstrVal = SysAllocStringLen(value, length - 2);
    if (out->bstrVal == nullptr) throw std::bad_alloc();
    out->vt = VT_BSTR;
  });
  // Hands the shortened text to the caller without copying it again.
  if (shortened.type() == VT_BSTR) return shortened.release();
  VariantHolder asRead(message);
  return asRead.release();
}

LONG RedundantNicEventRaiser::handle(const EventDelivery& delivery) {
  IWbemServices* nameSpace = delivery.nameSpace.get();
  IWbemClassObject* event = delivery.event.get();
  if (nameSpace == nullptr || event == nullptr) return 2;
  // Only a failing call stops the handling; an event of another class still goes on.
  if (FAILED(event->InheritsFrom(WIDE("__InstanceOperationEvent")))) return -1;
  const WCHAR* raisedClass = raisedClassOf(delivery.consumer.get());
  if (raisedClass == nullptr) return -1;
  const ComPtr<IWbemClassObject> target = targetInstanceOf(event);
  if (!target) return -1;

  VariantHolder message;
  target->Get(WIDE("Message"), 0, message.receive(), nullptr, nullptr);
  VariantHolder description;
  *description.receive() = descriptionOf(message.get());
  raiseDerivedEvent(nameSpace, raisedClass, kIdentifier, target.get(), description.get());
  // 0 whether or not the derived event could be raised.
  return 0;
}

}  // namespace tessel::evtrelay
