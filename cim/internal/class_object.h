// IWbemClassObject for the classes and instances of the object manager.
//
// An object is a class definition, its genus (class or instance), one value
// per property (a class's values are its defaults) and where it lives (the
// server and namespace that __SERVER, __NAMESPACE and __PATH report; empty
// for objects that live nowhere, such as method signatures).  Every object
// handed out is the caller's own copy: changing it changes nothing stored
// until it is written back with PutInstance.
#pragma once

#include <vector>

#include "cim/object_state.h"
#include "common/com_ptr.h"
#include "common/interface_id.h"

namespace tessel::cim {

// The object manager's private view of its own objects: a copy of an
// object's state, so that objects handed back by clients (PutInstance,
// Indicate) are read without going through their properties one by one.
struct IObjectState : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CopyState(ObjectState* out) = 0;

 protected:
  ~IObjectState() = default;
};

extern const IID IID_IObjectState;

// A new object holding `state`.
ComPtr<IWbemClassObject> makeObject(ObjectState state);

// A class object of `definition` with its defaults, living in `server` and
// `namespacePath`.
ComPtr<IWbemClassObject> makeClassObject(ClassPtr definition, WideView server,
                                         WideView namespacePath);

// A copy of `object` through its own Clone, for values handed in by clients.
ComPtr<IWbemClassObject> cloneObject(IWbemClassObject* object);

// The comparison flags of IWbemClassObject::CompareTo, with the platform's
// values.
inline constexpr LONG kCompareIgnoreQualifiers = 0x1;
inline constexpr LONG kCompareIgnoreObjectSource = 0x2;
inline constexpr LONG kCompareIgnoreDefaultValues = 0x4;
inline constexpr LONG kCompareIgnoreClass = 0x8;
inline constexpr LONG kCompareIgnoreCase = 0x10;
inline constexpr LONG kCompareIgnoreFlavor = 0x20;

}  // namespace tessel::cim

namespace tessel {
TESSEL_INTERFACE_ID(cim::IObjectState, cim::IID_IObjectState);
}  // namespace tessel
