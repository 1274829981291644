// The definition of one CIM class as the repository keeps it: name,
// superclass, the derivation from the parent upward, qualifiers, properties
// and methods.  Inherited properties and methods are copied into each
// subclass's definition, so a definition stands on its own and is never
// changed once built (shared between threads as a const object).
#pragma once

#include <memory>
#include <vector>

#include "cim/value.h"
#include "platform/platform.h"

namespace tessel::cim {

struct Qualifier {
  WideString name;
  Value value;
  LONG flavor =
      WBEM_FLAVOR_FLAG_PROPAGATE_TO_INSTANCE | WBEM_FLAVOR_FLAG_PROPAGATE_TO_DERIVED_CLASS;
};

class QualifierList {
 public:
  // The qualifier named `name` (case-insensitively), or null.
  const Qualifier* find(WideView name) const noexcept;
  // Adds `qualifier`, replacing one of the same name.
  void set(Qualifier qualifier);
  // Whether the qualifier `name` is present and not the boolean false.
  bool isTrue(WideView name) const noexcept;
  const std::vector<Qualifier>& items() const noexcept { return items_; }
  bool empty() const noexcept { return items_.empty(); }

 private:
  std::vector<Qualifier> items_;
};

struct PropertyDefinition {
  WideString name;
  CIMTYPE type = CIM_STRING;  // with CIM_FLAG_ARRAY for arrays
  WideString referenceClass;  // the class a reference points at; empty if any
  QualifierList qualifiers;
  Value defaultValue = Value::null();
  WideString origin;  // the class that declared the property first

  bool isKey() const noexcept { return qualifiers.isTrue(WIDE("key")); }
};

struct ParameterDefinition {
  WideString name;
  CIMTYPE type = CIM_STRING;
  WideString referenceClass;
  QualifierList qualifiers;
  bool in = false;
  bool out = false;
};

struct MethodDefinition {
  WideString name;
  CIMTYPE returnType = CIM_EMPTY;  // CIM_EMPTY for void
  QualifierList qualifiers;
  std::vector<ParameterDefinition> parameters;
  WideString origin;
};

class ClassDefinition {
 public:
  WideString name;
  WideString superclass;               // empty for a root class
  std::vector<WideString> derivation;  // parent first, root last
  QualifierList qualifiers;
  std::vector<PropertyDefinition> properties;  // inherited ones first
  std::vector<MethodDefinition> methods;

  // The index of the property `name` (case-insensitively), or -1.
  int findProperty(WideView name) const noexcept;
  // The method `name` (case-insensitively), or null.
  const MethodDefinition* findMethod(WideView name) const noexcept;
  // The indexes of the key properties, in declaration order.
  std::vector<std::size_t> keyIndexes() const;
  bool isAbstract() const noexcept;
  bool isSingleton() const noexcept;
  // Whether `ancestor` is one of this class's superclasses.
  bool derivesFrom(WideView ancestor) const noexcept;
  // Whether this class is `className` or derives from it.
  bool isA(WideView className) const noexcept;
  // The root of the derivation: the class itself when it has no superclass.
  const WideString& dynasty() const noexcept;
};

using ClassPtr = std::shared_ptr<const ClassDefinition>;

// A new definition of a class named `name` that derives from `parent` (none
// for a root class): the parent's properties, methods and propagating
// qualifiers copied in, its derivation extended; the class's own members are
// added to the result afterwards with addProperty and addMethod.
ClassDefinition deriveClass(WideView name, const ClassDefinition* parent);

// Adds `property` to `definition`, or overrides the inherited property of the
// same name; false when an inherited property of that name has another type.
bool addProperty(ClassDefinition& definition, PropertyDefinition property);

// Adds `method` to `definition`, or overrides the inherited one of that name.
void addMethod(ClassDefinition& definition, MethodDefinition method);

// Whether two definitions declare the same class: names, superclass,
// qualifiers, properties with types and defaults, and methods.
bool sameDefinition(const ClassDefinition& a, const ClassDefinition& b);

}  // namespace tessel::cim
