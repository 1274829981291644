/*
 * Each helper builds one VARIANT and hands it to the object's Put. The text helper allocates a
 * BSTR and can throw. The flag and integer helpers put plain stack values, which own nothing and
 * need no clearing.
 */
#include "aolprov/property_put.h"

#include "common/errors.h"
#include "common/variant_holder.h"

namespace tessel::aolprov {

void putText(IWbemClassObject* object, const WCHAR* name, const WideString& value) {
  VariantHolder holder;
  BSTR text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  // The allocation is checked before the variant is filled, so a failure puts nothing.
  if (text == nullptr) throwPlatformFailure(E_OUTOFMEMORY);
  VARIANT* slot = holder.receive();
  slot->vt = VT_BSTR;
  slot->bstrVal = text;
  object->Put(name, 0, holder.in(), 0);
}

void putFlag(IWbemClassObject* object, const WCHAR* name, bool value) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  object->Put(name, 0, &v, 0);
}

void putI2(IWbemClassObject* object, const WCHAR* name, SHORT value) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = value;
  object->Put(name, 0, &v, 0);
}

void putI4(IWbemClassObject* object, const WCHAR* name, LONG value) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  object->Put(name, 0, &v, 0);
}

}  // namespace tessel::aolprov
