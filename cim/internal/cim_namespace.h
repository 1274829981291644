// One namespace of the repository (root\cimv2 and any other a MOF file
// names): its classes and its instances, behind one mutex, so that providers
// and clients may use it from many threads at once.
//
// Instances are stored under their class and their normalised key; a path
// of a class finds the instances of its subclasses too, as in WMI.  With a
// repository store attached, every instance written or deleted is written
// to the store first, under the namespace's mutex: a change the store
// refuses is not made.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cim/internal/class_object.h"
#include "cim/object_path.h"
#include "cim/repository_store.h"

namespace tessel::cim {

class Namespace {
 public:
  Namespace(WideString path, WideString server);

  const WideString& path() const noexcept { return path_; }
  const WideString& server() const noexcept { return server_; }

  // The class `name` (case-insensitively), or null.
  ClassPtr findClass(WideView name) const;
  // Every class, in the order of definition.
  std::vector<ClassPtr> classes() const;
  // Why the class `name` cannot simply be redefined: "class 'X' derives
  // from it" or "it has N instances"; empty when neither holds.
  std::string classInUse(WideView name) const;
  // Adds or replaces the class `definition`.
  void defineClass(ClassPtr definition);
  // Replaces the class `definition` that has no subclasses and carries its
  // instances over: each keeps the values of the properties that the new
  // definition declares with the same type; an instance left without a key
  // value is deleted.  The instances are written to the attached store
  // (raises StoreError when it fails).
  void redefineClass(ClassPtr definition);

  // The object that `path` names, class or instance: WBEM_S_NO_ERROR,
  // WBEM_E_NOT_FOUND for an unknown class or a missing instance,
  // WBEM_E_INVALID_CLASS for an instance path of an unknown class,
  // WBEM_E_INVALID_OBJECT_PATH for keys that do not fit the class.
  HRESULT getObject(const ParsedPath& path, ObjectState* out) const;

  // The instance that the reference `path` (an object path text) names;
  // none for no path, a path that does not parse or names a class, or an
  // instance that is not there.
  std::optional<ObjectState> resolve(const std::optional<WideString>& path) const;

  // The instances of `className` and, when `deep`, of its subclasses, in
  // the order they were created: WBEM_E_INVALID_CLASS for an unknown class.
  HRESULT instancesOf(WideView className, bool deep, std::vector<ObjectState>* out) const;

  // The classes deriving from `superclass` (all of them when `deep`, else
  // its direct subclasses) as class objects' states, in the order they were
  // defined; an empty `superclass` stands for the root, whose direct
  // subclasses are the classes without a superclass.  WBEM_E_INVALID_CLASS
  // for an unknown superclass.
  HRESULT subclassesOf(WideView superclass, bool deep, std::vector<ObjectState>* out) const;

  // Stores `state` (an instance), creating or replacing the stored instance
  // with its key, as `flags` allows (WBEM_FLAG_CREATE_ONLY,
  // WBEM_FLAG_UPDATE_ONLY or 0); `previous` receives the replaced instance.
  // `persisted` writes it to the attached store (a store that fails makes
  // the status WBEM_E_FAILED with the store's message).  An event filter whose
  // query the object manager does not understand is refused with
  // WBEM_E_INVALID_QUERY (WBEM_E_INVALID_QUERY_TYPE for a language other
  // than WQL) and a message saying why.
  struct PutResult {
    HRESULT status = S_OK;
    std::string message;
    std::optional<ObjectState> previous;
    ObjectState stored;
  };
  PutResult putInstance(const ObjectState& state, LONG flags, bool persisted);

  // Removes the instance that `path` names; `removed` receives it.  With
  // `persisted`, the deletion is written to the attached store
  // (WBEM_E_FAILED when the store fails).
  HRESULT deleteInstance(const ParsedPath& path, bool persisted, ObjectState* removed);

  // Writes every later change to `store`.
  void attachStore(std::shared_ptr<RepositoryStore> store);

  // The state of a stored instance of `definition` with `values` as an
  // object of this namespace.
  ObjectState locate(ClassPtr definition, std::vector<Value> values) const;

 private:
  struct Stored {
    ClassPtr definition;
    std::vector<Value> values;
    std::uint64_t sequence = 0;
  };

  ClassPtr findClassLocked(WideView name) const;
  // The storage key of an instance of `definition` with `values`; nothing
  // when a key has no value or the class has none.
  static std::optional<WideString> storageKey(const ClassDefinition& definition,
                                              const std::vector<Value>& values);
  // The stored instance of `definition` or a subclass whose keys are those
  // of `values`, or null; `storageKey` receives where it is stored.
  const Stored* findStoredLocked(const ClassDefinition& definition,
                                 const std::vector<Value>& values, WideString* storageKey) const;
  ObjectState stateOf(const Stored& stored) const;
  // The state of the class object of `definition`, with its defaults.
  ObjectState classStateOf(const ClassPtr& definition) const;

  const WideString path_;
  const WideString server_;
  mutable std::mutex mutex_;
  std::vector<ClassPtr> classes_;
  std::map<WideString, std::size_t> classIndex_;  // folded name -> index
  std::map<WideString, Stored> instances_;        // storage key -> instance
  std::shared_ptr<RepositoryStore> store_;
  std::uint64_t nextSequence_ = 1;
};

}  // namespace tessel::cim
