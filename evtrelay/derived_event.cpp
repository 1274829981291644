// raiseDerivedEvent: the event is always an instance spawned from the class
// object, never the class object itself, as every other event and record of
// the system is; a class object handed to the sink would be an event
// without an instance behind it.
#include "evtrelay/derived_event.h"

#include <new>

#include "common/cim_date_time.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"

namespace tessel::evtrelay {

namespace {

// A BSTR variant of `text`; raises out-of-memory when it cannot be made.
VariantHolder bstrValue(const WideString& text) {
  VariantHolder value;
  VARIANT* out = value.receive();
  out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (out->bstrVal == nullptr) throw std::bad_alloc();
  out->vt = VT_BSTR;
  return value;
}

// Puts the target's __PATH, read just now, into the event's `name`.
void putPath(IWbemClassObject* event, const WCHAR* name, IWbemClassObject* target) {
  VariantHolder path;
  target->Get(WIDE("__PATH"), 0, path.receive(), nullptr, nullptr);
  event->Put(name, 0, path.in(), 0);
}

}  // namespace

ComPtr<IWbemClassObject> targetInstanceOf(IWbemClassObject* event) noexcept {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(event->Get(WIDE("TargetInstance"), 0, &value, nullptr, nullptr))) {
    VariantClear(&value);
    return nullptr;
  }
  if (value.vt != VT_UNKNOWN && FAILED(VariantChangeType(&value, &value, 0, VT_UNKNOWN))) {
    VariantClear(&value);
    return nullptr;
  }
  ComPtr<IWbemClassObject> target;
  if (value.punkVal != nullptr) {
    value.punkVal->QueryInterface(IID_IWbemClassObject, target.putVoid());
  }
  VariantClear(&value);
  return target;
}

void raiseDerivedEvent(IWbemServices* nameSpace, const WideString& raisedClass,
                       const WideString& identifier, IWbemClassObject* target,
                       const VARIANT& description) {
  const UniqueBstr className(
      SysAllocStringLen(raisedClass.data(), static_cast<UINT>(raisedClass.size())));
  if (!className) throw std::bad_alloc();
  ComPtr<IWbemClassObject> klass;
  if (FAILED(nameSpace->GetObject(className.get(), 0, nullptr, klass.put(), nullptr)) || !klass) {
    return;
  }
  ComPtr<IWbemClassObject> event;
  if (FAILED(klass->SpawnInstance(0, event.put())) || !event) return;

  VariantHolder identifierValue = bstrValue(identifier);
  event->Put(WIDE("Identifier"), 0, identifierValue.in(), 0);
  putPath(event.get(), WIDE("SourceObjectPath"), target);
  putPath(event.get(), WIDE("TargetObjectPath"), target);
  // Put only reads its value; the platform's prototype lacks the const.
  event->Put(WIDE("Description"), 0, const_cast<VARIANT*>(&description), 0);
  VariantHolder severity;
  VARIANT* one = severity.receive();
  one->vt = VT_I2;
  one->iVal = 1;
  event->Put(WIDE("Severity"), 0, severity.in(), 0);
  VariantHolder stamp = bstrValue(utf8ToWide(CimDateTime::now().toText()));
  event->Put(WIDE("TimeStamp"), 0, stamp.in(), 0);

  ComPtr<IWbemObjectSink> sink;
  if (FAILED(nameSpace->QueryObjectSink(0, sink.put())) || !sink) return;
  IWbemClassObject* events[] = {event.get()};
  sink->Indicate(1, events);
}

}  // namespace tessel::evtrelay
