// LeaseWarrantyEventRaiser: only the first record of the enumeration is
// looked at, and the tick's own instance is the raised event's source and
// target.  The description comes from the message catalogue at each tick,
// so a catalogue that is missing gives an event without Description.
#include "evtrelay/lease_warranty_event_raiser.h"

#include <string_view>
#include <tuple>

#include "common/ascii.h"
#include "common/entry_guard.h"
#include "common/message_catalog.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/derived_event.h"

namespace tessel::evtrelay {

namespace {

struct Variant {
  WideView consumerName;  // lower case
  const WCHAR* recordClass;
  const WCHAR* endDateProperty;
  const WCHAR* raisedClass;
  const WCHAR* identifier;
  UINT message;
};

const Variant kVariants[] = {
    {WIDE("lease"), WIDE("VELSYS_Lease"), WIDE("LeaseEndDate"), WIDE("VELSYS_LeaseExpirationEvent"),
     WIDE("Lease"), LeaseWarrantyEventRaiser::kLeaseMessage},
    {WIDE("warranty"), WIDE("VELSYS_Warranty"), WIDE("WarrantyEndDate"),
     WIDE("VELSYS_WarrantyExpirationEvent"), WIDE("Warranty"),
     LeaseWarrantyEventRaiser::kWarrantyMessage},
};

const Variant* variantOf(IWbemClassObject* consumer) {
  VariantHolder name;
  if (consumer != nullptr) consumer->Get(WIDE("Name"), 0, name.receive(), nullptr, nullptr);
  const WideString lower = lowerCaseAscii(variantToWide(name.get()));
  for (const Variant& variant : kVariants) {
    if (variant.consumerName == lower) return &variant;
  }
  return nullptr;
}

// The property `name` of `object` as a date-time; the zero value when it is
// missing, null or no text.
CimDateTime dateOf(IWbemClassObject* object, const WCHAR* name) {
  VariantHolder value;
  object->Get(name, 0, value.receive(), nullptr, nullptr);
  return CimDateTime::fromVariant(value.get());
}

// The first instance of `recordClass`; null when there is none or the
// enumeration fails.
ComPtr<IWbemClassObject> firstRecord(IWbemServices* nameSpace, const WCHAR* recordClass) {
  const UniqueBstr className(SysAllocString(recordClass));
  ComPtr<IEnumWbemClassObject> records;
  if (FAILED(nameSpace->CreateInstanceEnum(className.get(), 0, nullptr, records.put())) ||
      !records) {
    return nullptr;
  }
  ComPtr<IWbemClassObject> record;
  ULONG returned = 0;
  if (FAILED(records->Next(WBEM_INFINITE, 1, record.put(), &returned)) || returned != 1) {
    return nullptr;
  }
  return record;
}

// The text of message `id` as a BSTR, or an empty value when the catalogue
// cannot give it.
VariantHolder descriptionOf(UINT id) {
  VariantHolder description;
  absorbed([&] {
    WideString path;
    MessageCatalog::cataloguePath(path);
    const WideString text = MessageCatalog::loadMessage(path, id);
    VariantHolder value;
    VARIANT* out = value.receive();
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (out->bstrVal != nullptr) out->vt = VT_BSTR;
    description = std::move(value);
  });
  return description;
}

}  // namespace

LeaseWarrantyEventRaiser::LeaseWarrantyEventRaiser() : EventHandler("LeaseWarranty") {}

bool LeaseWarrantyEventRaiser::hasPassed(const CimDateTime& endDate, const CimDateTime& now) {
  const std::time_t end = endDate.toTimeT();
  const std::time_t current = now.toTimeT();
  if (end != -1 && current != -1) return end < current;
  // The runtime's calendar ends in the year 3000, so an end date meant as
  // "never" (9999) would otherwise read as -1, the earliest time of all.
  const auto fields = [](const CimDateTime& t) {
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  return fields(endDate) < fields(now);
}

LONG LeaseWarrantyEventRaiser::handle(const EventDelivery& delivery) {
  IWbemServices* nameSpace = delivery.nameSpace.get();
  IWbemClassObject* event = delivery.event.get();
  if (nameSpace == nullptr || event == nullptr) return 2;
  // Only a failure ends the handling: an event of another kind still counts
  // as a tick.
  if (FAILED(event->InheritsFrom(WIDE("__InstanceModificationEvent")))) return -1;
  const Variant* variant = variantOf(delivery.consumer.get());
  if (variant == nullptr) return -1;
  const ComPtr<IWbemClassObject> target = targetInstanceOf(event);
  if (!target) return -1;

  const ComPtr<IWbemClassObject> record = firstRecord(nameSpace, variant->recordClass);
  if (!record) return 0;
  const CimDateTime endDate = dateOf(record.get(), variant->endDateProperty);
  const CimDateTime now = dateOf(target.get(), WIDE("LocalDateTime"));
  if (hasPassed(endDate, now)) {
    const VariantHolder description = descriptionOf(variant->message);
    raiseDerivedEvent(nameSpace, variant->raisedClass, variant->identifier, target.get(),
                      description.get());
  }
  return 0;
}

}  // namespace tessel::evtrelay
