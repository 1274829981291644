// The IWbemClassObject of classes and instances.  Every method holds the
// object's mutex only while it reads or changes the object's own state; calls
// into other objects (clones of embedded objects, comparisons) happen outside
// it, so that two objects never wait for each other.
#include "cim/internal/class_object.h"

#include <mutex>
#include <utility>

#include "cim/cim_types.h"
#include "cim/internal/mof_writer.h"
#include "cim/internal/qualifier_set.h"
#include "cim/object_path.h"
#include "cim/status.h"
#include "common/com_object.h"
#include "common/entry_guard.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

namespace tessel::cim {

// {6E1B7C52-3F0A-4D8E-9B61-2A7D5C4E9F13}
const IID IID_IObjectState = {
    0x6E1B7C52, 0x3F0A, 0x4D8E, {0x9B, 0x61, 0x2A, 0x7D, 0x5C, 0x4E, 0x9F, 0x13}};

namespace {

// Identifies each system property so that systemValue can switch on it. No value is stored for any
// of them: each is computed from the object's state whenever it is read.
enum class SystemProperty {
  kGenus,
  kClass,
  kSuperclass,
  kDynasty,
  kRelpath,
  kPropertyCount,
  kDerivation,
  kServer,
  kNamespace,
  kPath,
};

// One row of kSystemProperties. findSystemProperty matches `name` case-insensitively, and `type`
// is the CIM type that Get reports for the property.
struct SystemEntry {
  SystemProperty id;
  const char* name;
  CIMTYPE type;
};

// In the order in which WMI lists them.
constexpr SystemEntry kSystemProperties[] = {
    {SystemProperty::kGenus, "__GENUS", CIM_SINT32},
    {SystemProperty::kClass, "__CLASS", CIM_STRING},
    {SystemProperty::kSuperclass, "__SUPERCLASS", CIM_STRING},
    {SystemProperty::kDynasty, "__DYNASTY", CIM_STRING},
    {SystemProperty::kRelpath, "__RELPATH", CIM_STRING},
    {SystemProperty::kPropertyCount, "__PROPERTY_COUNT", CIM_SINT32},
    {SystemProperty::kDerivation, "__DERIVATION", CIM_STRING | CIM_FLAG_ARRAY},
    {SystemProperty::kServer, "__SERVER", CIM_STRING},
    {SystemProperty::kNamespace, "__NAMESPACE", CIM_STRING},
    {SystemProperty::kPath, "__PATH", CIM_STRING},
};

// A linear scan of the ten rows that ignores case, so "__path" finds __PATH. The result points
// into the static table, and null means the name is not a system property.
const SystemEntry* findSystemProperty(WideView name) {
  for (const SystemEntry& entry : kSystemProperties) {
    if (equalsIgnoreCase(widen(entry.name), name)) return &entry;
  }
  return nullptr;
}

// An empty text becomes VT_NULL rather than an empty string. For example, a class without a
// superclass reports a null __SUPERCLASS.
Value stringOrNull(const WideString& text) {
  return text.empty() ? Value::null() : Value::fromString(text);
}

// Derives the value of one system property from the definition, the instance flag and the object's
// server and namespace. Because the value is recomputed on each read, a class-object Put that
// changes the definition also changes __PROPERTY_COUNT.
Value systemValue(const ObjectState& state, SystemProperty id) {
  const ClassDefinition& d = *state.definition;
  switch (id) {
    case SystemProperty::kGenus:
      // __GENUS is 2 for an instance and 1 for a class object.
      return Value::fromI4(state.instance ? 2 : 1);
    case SystemProperty::kClass:
      return stringOrNull(d.name);
    case SystemProperty::kSuperclass:
      return stringOrNull(d.superclass);
    case SystemProperty::kDynasty:
      return stringOrNull(d.dynasty());
    case SystemProperty::kPropertyCount:
      return Value::fromI4(static_cast<LONG>(d.properties.size()));
    case SystemProperty::kDerivation:
      return Value::fromStrings(d.derivation);
    case SystemProperty::kServer:
      return stringOrNull(state.server);
    case SystemProperty::kNamespace:
      return stringOrNull(state.namespacePath);
    case SystemProperty::kRelpath:
    // For an instance, __RELPATH is built by relativePath from the definition and the values. For
    // a class object, it is the class name. __PATH prefixes that with the server and the
    // namespace, so both must be set. Objects made with an empty server and namespace, such as
    // method signatures, therefore have a __RELPATH but a null __PATH.
    case SystemProperty::kPath: {
      std::optional<WideString> relative =
          state.instance ? relativePath(d, state.values) : std::optional<WideString>(d.name);
      if (!relative || relative->empty()) return Value::null();
      if (id == SystemProperty::kRelpath) return Value::fromString(*relative);
      if (state.server.empty() || state.namespacePath.empty()) return Value::null();
      return Value::fromString(fullPath(state.server, state.namespacePath, *relative));
    }
  }
  // Every enumerator is handled in the switch above, so only an id outside the enumeration reaches
  // this line, and it gives null.
  return Value::null();
}

// A property is local when its origin is this class (compared case-insensitively) and propagated
// when it was inherited. selectNames applies the same test for the local and propagated
// conditions.
LONG propertyFlavor(const ObjectState& state, const PropertyDefinition& property) {
  return equalsIgnoreCase(property.origin, state.definition->name) ? WBEM_FLAVOR_ORIGIN_LOCAL
                                                                   : WBEM_FLAVOR_ORIGIN_PROPAGATED;
}

// One name that GetNames or Next reports: a system property or the index of
// a property.
struct NameEntry {
  WideString name;
  // Points into kSystemProperties for a system property. For a class property it is null, and
  // `index` is then the property's position in the definition.
  const SystemEntry* system = nullptr;
  std::size_t index = 0;
};

// The names of `state` that pass the conditions of GetNames and
// BeginEnumeration; WBEM_E_INVALID_PARAMETER for conditions that do not go
// together.
HRESULT selectNames(const ObjectState& state, LONG flags, LPCWSTR qualifierName,
                    const VARIANT* qualifierValue, std::vector<NameEntry>* out) {
  // The flags are split into a qualifier condition (the primary condition), an origin condition
  // and two independent filter bits.
  const LONG primary = flags & WBEM_MASK_PRIMARY_CONDITION;
  const LONG origin = flags & WBEM_MASK_CONDITION_ORIGIN;
  const bool keysOnly = (flags & WBEM_FLAG_KEYS_ONLY) != 0;
  const bool refsOnly = (flags & WBEM_FLAG_REFS_ONLY) != 0;
  // Every qualifier condition other than WBEM_FLAG_ALWAYS needs a qualifier name. BeginEnumeration
  // passes none, so it accepts only WBEM_FLAG_ALWAYS.
  if (primary != WBEM_FLAG_ALWAYS && qualifierName == nullptr) {
    return status(WBEM_E_INVALID_PARAMETER);
  }
  if (primary == WBEM_FLAG_ONLY_IF_IDENTICAL && qualifierValue == nullptr) {
    return status(WBEM_E_INVALID_PARAMETER);
  }
  // Only one origin condition may be given. Combined bits, such as local together with propagated,
  // produce a value outside this list and are refused.
  if (origin != 0 && origin != WBEM_FLAG_LOCAL_ONLY && origin != WBEM_FLAG_PROPAGATED_ONLY &&
      origin != WBEM_FLAG_SYSTEM_ONLY && origin != WBEM_FLAG_NONSYSTEM_ONLY) {
    return status(WBEM_E_INVALID_PARAMETER);
  }
  // System properties are listed only when no other filter applies, or when only system properties
  // are asked for. For example, WBEM_FLAG_KEYS_ONLY gives just the key properties, without __GENUS
  // or any other system property.
  const bool withSystem = !keysOnly && !refsOnly && primary == WBEM_FLAG_ALWAYS &&
                          (origin == 0 || origin == WBEM_FLAG_SYSTEM_ONLY);
  if (withSystem) {
    for (const SystemEntry& entry : kSystemProperties) {
      out->push_back({widen(entry.name), &entry, 0});
    }
  }
  // With WBEM_FLAG_SYSTEM_ONLY the scan ends after the system names. WBEM_FLAG_NONSYSTEM_ONLY
  // falls through to the loop, with no system names listed.
  if (origin == WBEM_FLAG_SYSTEM_ONLY) return S_OK;
  const ClassDefinition& d = *state.definition;
  for (std::size_t i = 0; i < d.properties.size(); ++i) {
    const PropertyDefinition& p = d.properties[i];
    if (keysOnly && !p.isKey()) continue;
    if (refsOnly && baseType(p.type) != CIM_REFERENCE) continue;
    const bool local = equalsIgnoreCase(p.origin, d.name);
    if (origin == WBEM_FLAG_LOCAL_ONLY && !local) continue;
    if (origin == WBEM_FLAG_PROPAGATED_ONLY && local) continue;
    // The qualifier tests check only whether the qualifier is present. ONLY_IF_TRUE keeps
    // properties that carry it, whatever its value, and ONLY_IF_FALSE keeps those that lack it.
    if (primary != WBEM_FLAG_ALWAYS) {
      const Qualifier* q = p.qualifiers.find(qualifierName);
      if (primary == WBEM_FLAG_ONLY_IF_TRUE && q == nullptr) continue;
      if (primary == WBEM_FLAG_ONLY_IF_FALSE && q != nullptr) continue;
      // ONLY_IF_IDENTICAL also compares the qualifier's value with the caller's value. The false
      // argument is the same position where sameObjects passes its ignore-case flag, so case is
      // not ignored here.
      if (primary == WBEM_FLAG_ONLY_IF_IDENTICAL &&
          (q == nullptr || !sameValue(q->value, Value(*qualifierValue), false))) {
        continue;
      }
    }
    // Names follow the definition's property order, after the system names when those are
    // included.
    out->push_back({p.name, nullptr, i});
  }
  return S_OK;
}

// The BSTR is sized from the view's length, so the text does not need a terminator. A null result
// from the allocation is reported as out of memory.
HRESULT allocBstr(WideView text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out == nullptr ? status(WBEM_E_OUT_OF_MEMORY) : S_OK;
}

// A copy of a value for a caller: an embedded object is cloned, so that the
// caller's changes stay with the caller.
HRESULT copyOut(const Value& value, VARIANT* out) {
  // The output is initialised first, so the caller's VARIANT is valid even when cloning fails.
  VariantInit(out);
  // Only a non-null unknown that answers IWbemClassObject is cloned. Every other value, including
  // other unknowns, is copied by copyTo.
  if (value.type() == VT_UNKNOWN && value.variant().punkVal != nullptr) {
    ComPtr<IWbemClassObject> embedded;
    if (SUCCEEDED(
            value.variant().punkVal->QueryInterface(IID_IWbemClassObject, embedded.putVoid()))) {
      ComPtr<IWbemClassObject> copy = cloneObject(embedded.get());
      if (!copy) return status(WBEM_E_OUT_OF_MEMORY);
      out->vt = VT_UNKNOWN;
      out->punkVal = copy.detach();
      return S_OK;
    }
  }
  return value.copyTo(out);
}

// The __PARAMETERS class of one side of a method's signature; null when that
// side has no parameters.
ComPtr<IWbemClassObject> signatureObject(const MethodDefinition& method, bool outSide) {
  // A new __PARAMETERS class is built on every call, so each caller of GetMethod receives its own
  // signature objects.
  auto definition = std::make_shared<ClassDefinition>(deriveClass(WIDE("__PARAMETERS"), nullptr));
  std::vector<Value> defaults;
  LONG id = 0;
  for (const ParameterDefinition& parameter : method.parameters) {
    const bool wanted = outSide ? parameter.out : parameter.in;
    // The counter advances for every parameter, including those on the other side, so a
    // parameter's ID qualifier is its position in the whole list. For example, with (a in, b out,
    // c in), the in side holds a with ID 0 and c with ID 2, and the out side holds b with ID 1.
    ++id;
    if (!wanted) continue;
    PropertyDefinition property;
    property.name = parameter.name;
    property.type = parameter.type;
    property.referenceClass = parameter.referenceClass;
    property.qualifiers = parameter.qualifiers;
    // The side marker is added to the parameter's own qualifiers with WBEM_FLAVOR_DONT_PROPAGATE,
    // and it replaces any existing qualifier of the same name.
    property.qualifiers.set(
        {outSide ? widen("out") : widen("in"), Value::fromBool(true), WBEM_FLAVOR_DONT_PROPAGATE});
    property.qualifiers.set({widen("ID"), Value::fromI4(id - 1), WBEM_FLAVOR_DONT_PROPAGATE});
    addProperty(*definition, std::move(property));
  }
  // ReturnValue appears only on the out side and only for a method that returns something. It
  // carries an out qualifier but no ID.
  if (outSide && method.returnType != CIM_EMPTY) {
    PropertyDefinition property;
    property.name = widen("ReturnValue");
    property.type = method.returnType;
    property.qualifiers.set({widen("out"), Value::fromBool(true), WBEM_FLAVOR_DONT_PROPAGATE});
    addProperty(*definition, std::move(property));
  }
  // A side without parameters gives null, so GetMethod returns null for that signature.
  if (definition->properties.empty()) return nullptr;
  return makeClassObject(std::move(definition), WideView(), WideView());
}

// One object type serves both classes and instances, and state_.instance tells them apart. The COM
// methods read or change state_ only while holding mutex_.
class ClassObject final : public ComObject<DestroyAtZero<>, IWbemClassObject, IObjectState> {
 public:
  explicit ClassObject(ObjectState state) : state_(std::move(state)) {}

  // IObjectState
  HRESULT STDMETHODCALLTYPE CopyState(ObjectState* out) noexcept override {
    // Hands a copy of the whole state to readObjectState, and through it to CompareTo of another
    // object. The copy is taken under this object's lock.
    if (out == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      *out = state_;
      return S_OK;
    });
  }

  // IWbemClassObject
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** out) noexcept override {
    if (out == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *out = nullptr;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      *out = makeQualifierSet(state_.definition->qualifiers).detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type,
                                LONG* flavor) noexcept override {
    // The output is initialised before the name is checked, so the caller's VARIANT is valid on
    // every return.
    if (value != nullptr) VariantInit(value);
    if (name == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      Value found;
      CIMTYPE foundType = CIM_EMPTY;
      LONG foundFlavor = 0;
      {
        std::lock_guard lock(mutex_);
        // System names are looked up first. A class property cannot shadow them, because
        // addClassProperty refuses names that start with an underscore.
        if (const SystemEntry* system = findSystemProperty(name)) {
          found = systemValue(state_, system->id);
          foundType = system->type;
          foundFlavor = WBEM_FLAVOR_ORIGIN_SYSTEM;
        } else {
          const int index = state_.definition->findProperty(name);
          if (index < 0) return status(WBEM_E_NOT_FOUND);
          const PropertyDefinition& p =
              state_.definition->properties[static_cast<std::size_t>(index)];
          // values runs parallel to properties. makeObject pads it, so an index that findProperty
          // returns is always in range.
          found = state_.values[static_cast<std::size_t>(index)];
          foundType = p.type;
          foundFlavor = propertyFlavor(state_, p);
        }
      }
      if (value != nullptr) {
        // An unset slot is reported as VT_NULL, so a caller never receives VT_EMPTY for a
        // property.
        if (found.type() == VT_EMPTY) found = Value::null();
        // The copy is made after the lock is released, because cloning an embedded object calls
        // into that object.
        const HRESULT hr = copyOut(found, value);
        if (FAILED(hr)) return hr;
      }
      if (type != nullptr) *type = foundType;
      if (flavor != nullptr) *flavor = foundFlavor;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG, VARIANT* value,
                                CIMTYPE type) noexcept override {
    if (name == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      // A null pointer, VT_NULL, VT_EMPTY or a null unknown all clear the property to null.
      const bool clears = value == nullptr || value->vt == VT_NULL || value->vt == VT_EMPTY ||
                          (value->vt == VT_UNKNOWN && value->punkVal == nullptr);
      // An embedded object is copied before anything is locked: the object
      // may be this one.
      Value incoming = clears ? Value::null() : Value(*value);
      if (!clears && value->vt == VT_UNKNOWN) {
        ComPtr<IWbemClassObject> embedded;
        // An unknown that is not an IWbemClassObject is refused. One that is gets stored as a
        // clone, so later changes to the caller's object do not reach this value.
        if (FAILED(value->punkVal->QueryInterface(IID_IWbemClassObject, embedded.putVoid()))) {
          return status(WBEM_E_TYPE_MISMATCH);
        }
        ComPtr<IWbemClassObject> copy = cloneObject(embedded.get());
        if (!copy) return status(WBEM_E_OUT_OF_MEMORY);
        incoming = Value::fromUnknown(copy.get());
      }
      std::lock_guard lock(mutex_);
      // System properties are computed values, so writing one is refused.
      if (findSystemProperty(name) != nullptr) return status(WBEM_E_READ_ONLY);
      const int index = state_.definition->findProperty(name);
      if (index >= 0) {
        const PropertyDefinition& p =
            state_.definition->properties[static_cast<std::size_t>(index)];
        // A type of 0 accepts the declared type. Any other type must match it exactly, so putting
        // with CIM_SINT32 into a CIM_UINT32 property fails.
        if (type != 0 && type != p.type) return status(WBEM_E_TYPE_MISMATCH);
        // Clearing skips the type check, so any property can be set to null.
        if (!clears) {
          const HRESULT hr = checkValueForType(p.type, incoming.variant());
          if (FAILED(hr)) return hr;
        }
        state_.values[static_cast<std::size_t>(index)] = std::move(incoming);
        return S_OK;
      }
      // An unknown name adds a property only to a class object. An instance cannot gain
      // properties.
      if (state_.instance) return status(WBEM_E_NOT_FOUND);
      return addClassProperty(name, clears, std::move(incoming), type);
    });
  }

  // On an instance, Delete resets the value to the class default and returns the success code
  // WBEM_S_RESET_TO_DEFAULT. On a class object it is refused, so class properties are never
  // removed.
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR name) noexcept override {
    if (name == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      if (findSystemProperty(name) != nullptr) return status(WBEM_E_SYSTEM_PROPERTY);
      const int index = state_.definition->findProperty(name);
      if (index < 0) return status(WBEM_E_NOT_FOUND);
      if (!state_.instance) return status(WBEM_E_NOT_SUPPORTED);
      const auto i = static_cast<std::size_t>(index);
      state_.values[i] = state_.definition->properties[i].defaultValue;
      return status(WBEM_S_RESET_TO_DEFAULT);
    });
  }

  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifierName, LONG flags, VARIANT* qualifierValue,
                                     SAFEARRAY** names) noexcept override {
    if (names == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *names = nullptr;
    return guarded([&]() -> HRESULT {
      // The names are selected under the lock, and the SAFEARRAY is built after the lock is
      // released.
      std::vector<NameEntry> entries;
      {
        std::lock_guard lock(mutex_);
        const HRESULT hr = selectNames(state_, flags, qualifierName, qualifierValue, &entries);
        if (FAILED(hr)) return hr;
      }
      std::vector<WideString> list;
      for (NameEntry& entry : entries) list.push_back(std::move(entry.name));
      *names = newStringArray(list);
      return S_OK;
    });
  }

  // Takes a snapshot of the names. A property that Put adds later is not listed until
  // BeginEnumeration is called again, which also restarts the position.
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG flags) noexcept override {
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      std::vector<NameEntry> entries;
      const HRESULT hr = selectNames(state_, flags, nullptr, nullptr, &entries);
      if (FAILED(hr)) return hr;
      enumeration_ = std::move(entries);
      position_ = 0;
      enumerating_ = true;
      return S_OK;
    });
  }

  // The position advances under the lock. The value is then read by name through Get, which takes
  // mutex_ itself and would block if the lock were still held, because std::mutex is not
  // recursive. The value is therefore the current one, not the one at BeginEnumeration.
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR* name, VARIANT* value, CIMTYPE* type,
                                 LONG* flavor) noexcept override {
    return guarded([&]() -> HRESULT {
      WideString nextName;
      {
        std::lock_guard lock(mutex_);
        if (!enumerating_) return status(WBEM_E_UNEXPECTED);
        if (position_ >= enumeration_.size()) return status(WBEM_S_NO_MORE_DATA);
        nextName = enumeration_[position_++].name;
      }
      if (name != nullptr) {
        const HRESULT hr = allocBstr(nextName, name);
        if (FAILED(hr)) return hr;
      }
      return Get(nextName.c_str(), 0, value, type, flavor);
    });
  }

  // After this call, Next fails with WBEM_E_UNEXPECTED until BeginEnumeration is called again.
  HRESULT STDMETHODCALLTYPE EndEnumeration() noexcept override {
    std::lock_guard lock(mutex_);
    enumerating_ = false;
    enumeration_.clear();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR name,
                                                    IWbemQualifierSet** out) noexcept override {
    if (name == nullptr || out == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *out = nullptr;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      // System properties have no qualifier set.
      if (findSystemProperty(name) != nullptr) return status(WBEM_E_SYSTEM_PROPERTY);
      const int index = state_.definition->findProperty(name);
      if (index < 0) return status(WBEM_E_NOT_FOUND);
      *out = makeQualifierSet(
                 state_.definition->properties[static_cast<std::size_t>(index)].qualifiers)
                 .detach();
      return S_OK;
    });
  }

  // The state is copied under the lock, and the new object is built after the lock is released.
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** out) noexcept override {
    if (out == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *out = nullptr;
    return guarded([&]() -> HRESULT {
      ObjectState copy;
      {
        std::lock_guard lock(mutex_);
        copy = state_;
      }
      *out = makeObject(std::move(copy)).detach();
      return S_OK;
    });
  }

  // Only an instance has MOF text. writeInstanceMof produces UTF-8, which is widened into the
  // BSTR.
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR* text) noexcept override {
    if (text == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *text = nullptr;
    return guarded([&]() -> HRESULT {
      ObjectState copy;
      {
        std::lock_guard lock(mutex_);
        copy = state_;
      }
      if (!copy.instance) return status(WBEM_E_NOT_SUPPORTED);
      return allocBstr(utf8ToWide(writeInstanceMof(copy, 0)), text);
    });
  }

  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject** out) noexcept override {
    if (out != nullptr) *out = nullptr;
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // The new instance starts with a copy of the class object's current values. These are the
  // defaults, plus any values that Put has set on the class object. Spawning from an instance is
  // refused.
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject** out) noexcept override {
    if (out == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *out = nullptr;
    return guarded([&]() -> HRESULT {
      ObjectState copy;
      {
        std::lock_guard lock(mutex_);
        if (state_.instance) return status(WBEM_E_INVALID_OPERATION);
        copy = state_;
      }
      copy.instance = true;
      *out = makeObject(std::move(copy)).detach();
      return S_OK;
    });
  }

  // Both states are copied before they are compared, so the two objects' locks are never held at
  // once.
  HRESULT STDMETHODCALLTYPE CompareTo(LONG flags, IWbemClassObject* other) noexcept override {
    if (other == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      ObjectState mine;
      {
        std::lock_guard lock(mutex_);
        mine = state_;
      }
      ObjectState theirs;
      // An object that does not expose IObjectState compares as different rather than failing.
      if (FAILED(readObjectState(other, &theirs))) return status(WBEM_S_DIFFERENT);
      return sameObjects(mine, theirs, flags) ? status(WBEM_S_SAME) : status(WBEM_S_DIFFERENT);
    });
  }

  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR name, BSTR* className) noexcept override {
    if (name == nullptr || className == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *className = nullptr;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      if (findSystemProperty(name) != nullptr) return status(WBEM_E_SYSTEM_PROPERTY);
      const int index = state_.definition->findProperty(name);
      if (index < 0) return status(WBEM_E_NOT_FOUND);
      // Returns the origin class name recorded in the property's definition.
      return allocBstr(state_.definition->properties[static_cast<std::size_t>(index)].origin,
                       className);
    });
  }

  // The answer is WBEM_S_NO_ERROR when the class derives from `ancestor` and WBEM_S_FALSE
  // otherwise.
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR ancestor) noexcept override {
    if (ancestor == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    std::lock_guard lock(mutex_);
    return state_.definition->derivesFrom(ancestor) ? status(WBEM_S_NO_ERROR)
                                                    : status(WBEM_S_FALSE);
  }

  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG, IWbemClassObject** inSignature,
                                      IWbemClassObject** outSignature) noexcept override {
    if (inSignature != nullptr) *inSignature = nullptr;
    if (outSignature != nullptr) *outSignature = nullptr;
    if (name == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    return guarded([&]() -> HRESULT {
      ClassPtr definition;
      {
        std::lock_guard lock(mutex_);
        // Only the definition pointer is copied under the lock. addClassProperty replaces
        // state_.definition with a new copy instead of changing it in place, so the definition
        // held here stays unchanged while the signatures are built.
        definition = state_.definition;
      }
      const MethodDefinition* method = definition->findMethod(name);
      if (method == nullptr) return status(WBEM_E_NOT_FOUND);
      if (inSignature != nullptr) *inSignature = signatureObject(*method, false).detach();
      if (outSignature != nullptr) *outSignature = signatureObject(*method, true).detach();
      return S_OK;
    });
  }

  // Methods cannot be changed through this object, so PutMethod and DeleteMethod both refuse.
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                      IWbemClassObject*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

  // Unlike BeginEnumeration, no snapshot is taken. Each NextMethod reads the methods of the
  // current definition by position.
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) noexcept override {
    std::lock_guard lock(mutex_);
    methodPosition_ = 0;
    enumeratingMethods_ = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR* name, IWbemClassObject** inSignature,
                                       IWbemClassObject** outSignature) noexcept override {
    if (inSignature != nullptr) *inSignature = nullptr;
    if (outSignature != nullptr) *outSignature = nullptr;
    return guarded([&]() -> HRESULT {
      WideString methodName;
      {
        std::lock_guard lock(mutex_);
        if (!enumeratingMethods_) return status(WBEM_E_UNEXPECTED);
        if (methodPosition_ >= state_.definition->methods.size()) {
          return status(WBEM_S_NO_MORE_DATA);
        }
        // The name is copied under the lock. GetMethod then looks the method up again and takes
        // the lock itself.
        methodName = state_.definition->methods[methodPosition_++].name;
      }
      if (name != nullptr) {
        const HRESULT hr = allocBstr(methodName, name);
        if (FAILED(hr)) return hr;
      }
      return GetMethod(methodName.c_str(), 0, inSignature, outSignature);
    });
  }

  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() noexcept override {
    std::lock_guard lock(mutex_);
    enumeratingMethods_ = false;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR name,
                                                  IWbemQualifierSet** out) noexcept override {
    if (name == nullptr || out == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *out = nullptr;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      const MethodDefinition* method = state_.definition->findMethod(name);
      if (method == nullptr) return status(WBEM_E_NOT_FOUND);
      *out = makeQualifierSet(method->qualifiers).detach();
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR name, BSTR* className) noexcept override {
    if (name == nullptr || className == nullptr) return status(WBEM_E_INVALID_PARAMETER);
    *className = nullptr;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(mutex_);
      const MethodDefinition* method = state_.definition->findMethod(name);
      if (method == nullptr) return status(WBEM_E_NOT_FOUND);
      return allocBstr(method->origin, className);
    });
  }

 private:
  // Put of a name the class does not have yet: a new property, typed by
  // `type` or, when that is 0, by the value.  Called with the lock held.
  HRESULT addClassProperty(LPCWSTR name, bool clears, Value value, CIMTYPE type) {
    // The name must be an identifier that neither starts nor ends with an underscore, which keeps
    // it apart from names like __PATH. For example, "_x" and "x_" are both refused.
    const WideView view(name);
    if (!isIdentifier(view) || view.front() == '_' || view.back() == '_') {
      return status(WBEM_E_INVALID_PARAMETER);
    }
    CIMTYPE propertyType = type;
    // Without an explicit type, the type is inferred from the value. A cleared value carries no
    // type, so it cannot create a property on its own.
    if (propertyType == 0) {
      if (clears) return status(WBEM_E_INVALID_PROPERTY_TYPE);
      const auto inferred = inferCimType(value.type());
      if (!inferred) return status(WBEM_E_TYPE_MISMATCH);
      propertyType = *inferred;
    } else if (!isKnownCimType(propertyType)) {
      return status(WBEM_E_INVALID_PROPERTY_TYPE);
    }
    if (!clears) {
      const HRESULT hr = checkValueForType(propertyType, value.variant());
      if (FAILED(hr)) return hr;
    }
    // The definition is copied before it is changed. Clones and spawned instances that share the
    // old definition keep it unchanged.
    auto definition = std::make_shared<ClassDefinition>(*state_.definition);
    PropertyDefinition property;
    property.name = WideString(view);
    property.type = propertyType;
    // The put value becomes both the property's default and its current value. SpawnInstance and
    // Delete later pass it on as the default.
    property.defaultValue = value;
    addProperty(*definition, std::move(property));
    state_.definition = std::move(definition);
    state_.values.push_back(std::move(value));
    return S_OK;
  }

  // The checks run in order: genus and class name; then server and namespace, unless
  // kCompareIgnoreObjectSource is set; then property names and types by position, so the same
  // properties in another order count as different; then the definition, unless class or
  // qualifiers are ignored; and last, the values.
  static bool sameObjects(const ObjectState& a, const ObjectState& b, LONG flags) {
    if (a.instance != b.instance) return false;
    const ClassDefinition& x = *a.definition;
    const ClassDefinition& y = *b.definition;
    if (!equalsIgnoreCase(x.name, y.name)) return false;
    if ((flags & kCompareIgnoreObjectSource) == 0 &&
        (!equalsIgnoreCase(a.server, b.server) ||
         !equalsIgnoreCase(a.namespacePath, b.namespacePath))) {
      return false;
    }
    if (x.properties.size() != y.properties.size()) return false;
    for (std::size_t i = 0; i < x.properties.size(); ++i) {
      if (!equalsIgnoreCase(x.properties[i].name, y.properties[i].name) ||
          x.properties[i].type != y.properties[i].type) {
        return false;
      }
    }
    if ((flags & (kCompareIgnoreClass | kCompareIgnoreQualifiers)) == 0 && !sameDefinition(x, y)) {
      return false;
    }
    // For class objects, kCompareIgnoreDefaultValues skips the values, which are the class's
    // defaults.
    if (!a.instance && (flags & kCompareIgnoreDefaultValues) != 0) return true;
    const bool ignoreCase = (flags & kCompareIgnoreCase) != 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
      if (!sameValue(a.values[i], b.values[i], ignoreCase, flags)) return false;
    }
    return true;
  }

  // mutex_ guards state_ and both enumeration cursors.
  std::mutex mutex_;
  ObjectState state_;
  // The names fixed by BeginEnumeration. position_ is the next one that Next returns.
  std::vector<NameEntry> enumeration_;
  std::size_t position_ = 0;
  bool enumerating_ = false;
  std::size_t methodPosition_ = 0;
  bool enumeratingMethods_ = false;
};

}  // namespace

// Pads values with nulls up to the property count, so indexed access in Get, Put and Delete stays
// in range. A longer values vector is kept as it is.
ComPtr<IWbemClassObject> makeObject(ObjectState state) {
  if (state.values.size() < state.definition->properties.size()) {
    state.values.resize(state.definition->properties.size(), Value::null());
  }
  return make<ClassObject>(std::move(state));
}

// A class object starts with each property's default value.
ComPtr<IWbemClassObject> makeClassObject(ClassPtr definition, WideView server,
                                         WideView namespacePath) {
  ObjectState state;
  state.values.reserve(definition->properties.size());
  for (const PropertyDefinition& p : definition->properties) state.values.push_back(p.defaultValue);
  state.definition = std::move(definition);
  state.server = WideString(server);
  state.namespacePath = WideString(namespacePath);
  return makeObject(std::move(state));
}

// Works only for objects that expose IObjectState. Any other IWbemClassObject is reported as an
// invalid parameter.
HRESULT readObjectState(IWbemClassObject* object, ObjectState* out) {
  if (object == nullptr) return status(WBEM_E_INVALID_PARAMETER);
  ComPtr<IObjectState> ours;
  if (FAILED(object->QueryInterface(IID_IObjectState, ours.putVoid()))) {
    return status(WBEM_E_INVALID_PARAMETER);
  }
  return ours->CopyState(out);
}

// Null stands for both a null object and a failed Clone. copyOut and Put turn it into
// WBEM_E_OUT_OF_MEMORY.
ComPtr<IWbemClassObject> cloneObject(IWbemClassObject* object) {
  ComPtr<IWbemClassObject> copy;
  if (object == nullptr || FAILED(object->Clone(copy.put()))) return nullptr;
  return copy;
}

}  // namespace tessel::cim
