// Building class definitions from their superclass, and comparing them.
#include "cim/class_definition.h"

#include <algorithm>

namespace tessel::cim {

// Linear and case-insensitive; the first match wins.
const Qualifier* QualifierList::find(WideView name) const noexcept {
  for (const Qualifier& q : items_) {
    if (equalsIgnoreCase(q.name, name)) return &q;
  }
  return nullptr;
}

void QualifierList::set(Qualifier qualifier) {
  for (Qualifier& q : items_) {
    if (equalsIgnoreCase(q.name, qualifier.name)) {
      // Replacement keeps the qualifier's position in the list and takes the new qualifier's
      // spelling of the name.
      q = std::move(qualifier);
      return;
    }
  }
  items_.push_back(std::move(qualifier));
}

bool QualifierList::isTrue(WideView name) const noexcept {
  const Qualifier* q = find(name);
  if (q == nullptr) return false;
  const VARIANT& v = q->value.variant();
  // Presence is enough unless the value is the boolean false. A null, numeric or string value
  // counts as true, so a "key" qualifier without a value still marks a key.
  return !(v.vt == VT_BOOL && v.boolVal == VARIANT_FALSE);
}

int ClassDefinition::findProperty(WideView propertyName) const noexcept {
  for (std::size_t i = 0; i < properties.size(); ++i) {
    // Returns an int so that -1 can mean absent. The index also addresses the property's slot in
    // an instance's value vector, as stringProperty in the event query code uses it.
    if (equalsIgnoreCase(properties[i].name, propertyName)) return static_cast<int>(i);
  }
  return -1;
}

const MethodDefinition* ClassDefinition::findMethod(WideView methodName) const noexcept {
  for (const MethodDefinition& m : methods) {
    if (equalsIgnoreCase(m.name, methodName)) return &m;
  }
  return nullptr;
}

std::vector<std::size_t> ClassDefinition::keyIndexes() const {
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    if (properties[i].isKey()) keys.push_back(i);
  }
  return keys;
}

bool ClassDefinition::isAbstract() const noexcept {
  return qualifiers.isTrue(WIDE("abstract"));
}

bool ClassDefinition::isSingleton() const noexcept {
  return qualifiers.isTrue(WIDE("singleton"));
}

bool ClassDefinition::derivesFrom(WideView ancestor) const noexcept {
  for (const WideString& parent : derivation) {
    if (equalsIgnoreCase(parent, ancestor)) return true;
  }
  return false;
}

bool ClassDefinition::isA(WideView className) const noexcept {
  return equalsIgnoreCase(name, className) || derivesFrom(className);
}

const WideString& ClassDefinition::dynasty() const noexcept {
  // The derivation ends at the root, so for C deriving from B deriving from A, the dynasty is A. A
  // root class is its own dynasty.
  return derivation.empty() ? name : derivation.back();
}

ClassDefinition deriveClass(WideView name, const ClassDefinition* parent) {
  ClassDefinition result;
  result.name = WideString(name);
  if (parent == nullptr) return result;
  result.superclass = parent->name;
  // The parent comes first, then the parent's own chain: with parent B whose derivation is [A],
  // the new class gets [B, A].
  result.derivation.push_back(parent->name);
  result.derivation.insert(result.derivation.end(), parent->derivation.begin(),
                           parent->derivation.end());
  // Class qualifiers that propagate to subclasses come along; "abstract"
  // belongs to the class that declares it only.
  for (const Qualifier& q : parent->qualifiers.items()) {
    if ((q.flavor & WBEM_FLAVOR_FLAG_PROPAGATE_TO_DERIVED_CLASS) != 0 &&
        !equalsIgnoreCase(q.name, WIDE("abstract"))) {
      Qualifier inherited = q;
      // Inherited qualifier copies are marked with the propagated origin flag, while the parent's
      // own qualifiers keep their flavor.
      inherited.flavor |= WBEM_FLAVOR_ORIGIN_PROPAGATED;
      result.qualifiers.set(std::move(inherited));
    }
  }
  // Inherited members are copied first, so they keep the parent's indexes and the class's own
  // properties are appended after them.
  result.properties = parent->properties;
  result.methods = parent->methods;
  return result;
}

bool addProperty(ClassDefinition& definition, PropertyDefinition property) {
  const int existing = definition.findProperty(property.name);
  if (existing < 0) {
    // A new property's origin defaults to this class; an origin supplied by the caller is kept.
    if (property.origin.empty()) property.origin = definition.name;
    definition.properties.push_back(std::move(property));
    return true;
  }
  PropertyDefinition& inherited = definition.properties[static_cast<std::size_t>(existing)];
  // A type change, including adding or dropping the array flag, refuses the override and leaves
  // the definition unchanged.
  if (inherited.type != property.type) return false;
  // An override keeps the inherited qualifiers it does not restate.
  for (const Qualifier& q : property.qualifiers.items()) inherited.qualifiers.set(q);
  // The inherited entry keeps its name spelling and origin. A null default or an empty reference
  // class in the override leaves the inherited one in place.
  if (!property.defaultValue.isNull()) inherited.defaultValue = std::move(property.defaultValue);
  if (!property.referenceClass.empty()) inherited.referenceClass = property.referenceClass;
  return true;
}

void addMethod(ClassDefinition& definition, MethodDefinition method) {
  for (MethodDefinition& m : definition.methods) {
    if (equalsIgnoreCase(m.name, method.name)) {
      // Unlike a property override, a method override replaces the whole method, qualifiers and
      // parameters included, and keeps only the inherited origin.
      method.origin = m.origin;
      m = std::move(method);
      return;
    }
  }
  if (method.origin.empty()) method.origin = definition.name;
  definition.methods.push_back(std::move(method));
}

namespace {

bool sameQualifiers(const QualifierList& a, const QualifierList& b) {
  // The counts must be equal and every qualifier of `a` must be found in `b` with an equal value.
  // Flavors are not compared, and order does not matter.
  if (a.items().size() != b.items().size()) return false;
  for (const Qualifier& q : a.items()) {
    const Qualifier* other = b.find(q.name);
    if (other == nullptr || !sameValue(q.value, other->value, false)) return false;
  }
  return true;
}

bool sameParameters(const std::vector<ParameterDefinition>& a,
                    const std::vector<ParameterDefinition>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Parameters are compared position by position; their qualifiers and reference classes are not
    // compared.
    if (!equalsIgnoreCase(a[i].name, b[i].name) || a[i].type != b[i].type || a[i].in != b[i].in ||
        a[i].out != b[i].out) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool sameDefinition(const ClassDefinition& a, const ClassDefinition& b) {
  // Names are compared without regard to case. Only the direct superclass is compared, not the
  // derivation list or member origins.
  if (!equalsIgnoreCase(a.name, b.name) || !equalsIgnoreCase(a.superclass, b.superclass) ||
      !sameQualifiers(a.qualifiers, b.qualifiers) || a.properties.size() != b.properties.size() ||
      a.methods.size() != b.methods.size()) {
    return false;
  }
  // Properties and methods are compared index by index, so the same members in another order count
  // as different.
  for (std::size_t i = 0; i < a.properties.size(); ++i) {
    const PropertyDefinition& x = a.properties[i];
    const PropertyDefinition& y = b.properties[i];
    if (!equalsIgnoreCase(x.name, y.name) || x.type != y.type ||
        !equalsIgnoreCase(x.referenceClass, y.referenceClass) ||
        !sameQualifiers(x.qualifiers, y.qualifiers) ||
        !sameValue(x.defaultValue, y.defaultValue, false)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.methods.size(); ++i) {
    const MethodDefinition& x = a.methods[i];
    const MethodDefinition& y = b.methods[i];
    if (!equalsIgnoreCase(x.name, y.name) || x.returnType != y.returnType ||
        !sameQualifiers(x.qualifiers, y.qualifiers) ||
        !sameParameters(x.parameters, y.parameters)) {
      return false;
    }
  }
  return true;
}

}  // namespace tessel::cim
