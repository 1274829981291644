// Classes and instances of one namespace, each call under the namespace's mutex.
#include "cim/internal/cim_namespace.h"

#include <algorithm>

#include "cim/event_query.h"
#include "cim/internal/instance_key.h"
#include "cim/internal/mof_writer.h"
#include "cim/status.h"
#include "common/text_conversion.h"

namespace tessel::cim {

// path_ and server_ are stamped on every object this namespace hands out.
Namespace::Namespace(WideString path, WideString server)
    : path_(std::move(path)), server_(std::move(server)) {}

// The caller must hold mutex_. classIndex_ maps a folded name to a position in classes_, so
// lookups ignore ASCII case.
ClassPtr Namespace::findClassLocked(WideView name) const {
  const auto it = classIndex_.find(lowerCaseAscii(name));
  return it == classIndex_.end() ? nullptr : classes_[it->second];
}

ClassPtr Namespace::findClass(WideView name) const {
  std::lock_guard lock(mutex_);
  return findClassLocked(name);
}

// Returns a copy, so callers can walk it after the lock is released.
std::vector<ClassPtr> Namespace::classes() const {
  std::lock_guard lock(mutex_);
  return classes_;
}

// Empty means nothing depends on the class. Otherwise it names the first derived class found, or
// counts the instances whose class is this class or derives from it, for example "it has 2
// instances".
std::string Namespace::classInUse(WideView name) const {
  std::lock_guard lock(mutex_);
  for (const ClassPtr& c : classes_) {
    if (c->derivesFrom(name)) return "class '" + wideToUtf8(c->name) + "' derives from it";
  }
  std::size_t count = 0;
  for (const auto& [key, stored] : instances_) {
    if (stored.definition->isA(name)) ++count;
  }
  if (count == 0) return {};
  return "it has " + std::to_string(count) + (count == 1 ? " instance" : " instances");
}

// Replacing a class in place keeps its position in classes_, so classIndex_ stays valid. Stored
// instances keep the definition they were stored with; redefineClass is the path that rewrites
// them.
void Namespace::defineClass(ClassPtr definition) {
  std::lock_guard lock(mutex_);
  const WideString key = lowerCaseAscii(definition->name);
  const auto it = classIndex_.find(key);
  if (it != classIndex_.end()) {
    classes_[it->second] = std::move(definition);
  } else {
    classIndex_.emplace(key, classes_.size());
    classes_.push_back(std::move(definition));
  }
}

// Only instances whose own class has exactly this name are rebuilt. Each new property keeps its
// old value when an old property has the same name and type, and otherwise takes the new default.
// An instance whose keys end up null is deleted, from the store too. When the key text changes,
// the old store entry is removed before the new one is written. Changes are applied after the
// loop, so instances_ is not altered while it is iterated. Each rebuilt instance keeps its
// sequence number, and so its place in listings.
void Namespace::redefineClass(ClassPtr definition) {
  std::lock_guard lock(mutex_);
  std::map<WideString, Stored> carried;
  std::vector<WideString> dropped;
  for (auto& [key, stored] : instances_) {
    if (!equalsIgnoreCase(stored.definition->name, definition->name)) continue;
    std::vector<Value> values;
    for (const PropertyDefinition& p : definition->properties) {
      const int old = stored.definition->findProperty(p.name);
      const bool same =
          old >= 0 && stored.definition->properties[static_cast<std::size_t>(old)].type == p.type;
      values.push_back(same ? stored.values[static_cast<std::size_t>(old)] : p.defaultValue);
    }
    const auto newKey = storageKey(*definition, values);
    if (!newKey) {
      if (store_) {
        store_->deleteInstance(
            path_, key, relativePath(*stored.definition, stored.values).value_or(WideString()));
      }
      dropped.push_back(key);
      continue;
    }
    if (store_) {
      if (*newKey != key) store_->deleteInstance(path_, key, WideString());
      store_->putInstance(path_, *newKey, writeInstanceMof(locate(definition, values), 0));
    }
    carried[*newKey] = Stored{definition, std::move(values), stored.sequence};
    dropped.push_back(key);
  }
  for (const WideString& key : dropped) instances_.erase(key);
  for (auto& [key, stored] : carried) instances_[key] = std::move(stored);
  const auto it = classIndex_.find(lowerCaseAscii(definition->name));
  if (it != classIndex_.end()) {
    classes_[it->second] = std::move(definition);
  } else {
    classIndex_.emplace(lowerCaseAscii(definition->name), classes_.size());
    classes_.push_back(std::move(definition));
  }
}

// The key has the form "<folded class name>:<instance key>". It is empty when instanceKey gives
// nothing.
std::optional<WideString> Namespace::storageKey(const ClassDefinition& definition,
                                                const std::vector<Value>& values) {
  const auto key = instanceKey(definition, values);
  if (!key) return std::nullopt;
  return lowerCaseAscii(definition.name) + WIDE(":") + *key;
}

// Instances are filed under their own class. A path naming a superclass therefore finds a subclass
// instance by trying each class that isA the named one with the same key text. The first match in
// classes_ order wins.
const Namespace::Stored* Namespace::findStoredLocked(const ClassDefinition& definition,
                                                     const std::vector<Value>& values,
                                                     WideString* storageKeyOut) const {
  const auto key = instanceKey(definition, values);
  if (!key) return nullptr;
  for (const ClassPtr& c : classes_) {
    if (!c->isA(definition.name)) continue;
    WideString candidate = lowerCaseAscii(c->name) + WIDE(":") + *key;
    const auto it = instances_.find(candidate);
    if (it != instances_.end()) {
      if (storageKeyOut != nullptr) *storageKeyOut = std::move(candidate);
      return &it->second;
    }
  }
  return nullptr;
}

ObjectState Namespace::locate(ClassPtr definition, std::vector<Value> values) const {
  ObjectState state;
  state.definition = std::move(definition);
  state.instance = true;
  state.values = std::move(values);
  state.server = server_;
  state.namespacePath = path_;
  return state;
}

ObjectState Namespace::stateOf(const Stored& stored) const {
  return locate(stored.definition, stored.values);
}

// A class path yields the class object, or NOT_FOUND. An instance path with an unknown class
// yields INVALID_CLASS, and errors from keyValuesFromPath pass through unchanged.
HRESULT Namespace::getObject(const ParsedPath& path, ObjectState* out) const {
  std::lock_guard lock(mutex_);
  const ClassPtr definition = findClassLocked(path.className);
  if (path.namesClass()) {
    if (!definition) return status(WBEM_E_NOT_FOUND);
    *out = classStateOf(definition);
    return S_OK;
  }
  if (!definition) return status(WBEM_E_INVALID_CLASS);
  std::vector<Value> values;
  const HRESULT hr = keyValuesFromPath(*definition, path, &values);
  if (FAILED(hr)) return hr;
  const Stored* stored = findStoredLocked(*definition, values, nullptr);
  if (stored == nullptr) return status(WBEM_E_NOT_FOUND);
  *out = stateOf(*stored);
  return S_OK;
}

// Yields nothing for an absent path, unparsable text, a class path or any lookup failure.
std::optional<ObjectState> Namespace::resolve(const std::optional<WideString>& path) const {
  if (!path) return std::nullopt;
  const auto parsed = parseObjectPath(*path);
  if (!parsed || parsed->namesClass()) return std::nullopt;
  ObjectState state;
  if (FAILED(getObject(*parsed, &state))) return std::nullopt;
  return state;
}

// An empty superclass with deep lists every class. Without deep, only classes whose superclass
// equals the given name are listed.
HRESULT Namespace::subclassesOf(WideView superclass, bool deep,
                                std::vector<ObjectState>* out) const {
  std::lock_guard lock(mutex_);
  if (!superclass.empty() && !findClassLocked(superclass)) return status(WBEM_E_INVALID_CLASS);
  for (const ClassPtr& definition : classes_) {
    const bool wanted = deep ? superclass.empty() || definition->derivesFrom(superclass)
                             : equalsIgnoreCase(definition->superclass, superclass);
    if (wanted) out->push_back(classStateOf(definition));
  }
  return S_OK;
}

// A class object: instance stays false and each value is the property's default.
ObjectState Namespace::classStateOf(const ClassPtr& definition) const {
  ObjectState state;
  state.definition = definition;
  for (const PropertyDefinition& p : definition->properties) state.values.push_back(p.defaultValue);
  state.server = server_;
  state.namespacePath = path_;
  return state;
}

// Results are sorted by sequence, the order in which instances were first stored. An update keeps
// an instance's sequence, so it keeps its place.
HRESULT Namespace::instancesOf(WideView className, bool deep, std::vector<ObjectState>* out) const {
  std::lock_guard lock(mutex_);
  const ClassPtr definition = findClassLocked(className);
  if (!definition) return status(WBEM_E_INVALID_CLASS);
  std::vector<const Stored*> found;
  for (const auto& [key, stored] : instances_) {
    const bool wanted = deep ? stored.definition->isA(definition->name)
                             : equalsIgnoreCase(stored.definition->name, definition->name);
    if (wanted) found.push_back(&stored);
  }
  std::sort(found.begin(), found.end(),
            [](const Stored* a, const Stored* b) { return a->sequence < b->sequence; });
  for (const Stored* stored : found) out->push_back(stateOf(*stored));
  return S_OK;
}

// Checks run in the order shown and stop at the first failure. The object may carry a different
// ClassPtr with the same name; its values are then remapped by property name. A property the
// stored class lacks must be null, and properties the object lacks stay null. The store is written
// before memory, so a StoreError leaves instances_ unchanged.
Namespace::PutResult Namespace::putInstance(const ObjectState& state, LONG flags, bool persisted) {
  PutResult result;
  if (!state.instance) {
    result.status = status(WBEM_E_INVALID_PARAMETER);
    return result;
  }
  std::lock_guard lock(mutex_);
  const ClassPtr definition = findClassLocked(state.definition->name);
  if (!definition) {
    result.status = status(WBEM_E_INVALID_CLASS);
    return result;
  }
  if (definition->isAbstract()) {
    result.status = status(WBEM_E_INVALID_OPERATION);
    result.message = "class " + wideToUtf8(definition->name) + " is abstract";
    return result;
  }
  // The values of the given object, laid out as the stored class declares
  // its properties.
  std::vector<Value> values;
  if (state.definition == definition) {
    values = state.values;
  } else {
    values.assign(definition->properties.size(), Value::null());
    for (std::size_t i = 0; i < state.definition->properties.size(); ++i) {
      const int index = definition->findProperty(state.definition->properties[i].name);
      if (index < 0) {
        if (!state.values[i].isNull()) {
          result.status = status(WBEM_E_INVALID_OBJECT);
          return result;
        }
        continue;
      }
      values[static_cast<std::size_t>(index)] = state.values[i];
    }
  }
  // A class with no key can hold instances only as a singleton.
  if (definition->keyIndexes().empty() && !definition->isSingleton()) {
    result.status = status(WBEM_E_INVALID_OBJECT);
    result.message = "class " + wideToUtf8(definition->name) + " has no key";
    return result;
  }
  const auto key = storageKey(*definition, values);
  if (!key) {
    result.status = status(WBEM_E_ILLEGAL_NULL);
    result.message = "a key property has no value";
    return result;
  }
  // Runs under mutex_, so the lookup handed in uses findClassLocked.
  if (definition->isA(WIDE("__EventFilter"))) {
    const FilterCheck check = checkEventFilter(
        [this](WideView name) { return findClassLocked(name); }, *definition, values);
    if (FAILED(check.status)) {
      result.status = check.status;
      result.message = check.message;
      return result;
    }
  }
  const auto it = instances_.find(*key);
  if (it != instances_.end() && (flags & WBEM_FLAG_CREATE_ONLY) != 0) {
    result.status = status(WBEM_E_ALREADY_EXISTS);
    return result;
  }
  if (it == instances_.end() && (flags & WBEM_FLAG_UPDATE_ONLY) != 0) {
    result.status = status(WBEM_E_NOT_FOUND);
    return result;
  }
  if (persisted && store_) {
    try {
      store_->putInstance(path_, *key, writeInstanceMof(locate(definition, values), 0));
    } catch (const StoreError& error) {
      result.status = status(WBEM_E_FAILED);
      result.message = error.what();
      return result;
    }
  }
  Stored stored;
  stored.definition = definition;
  stored.values = std::move(values);
  // A replacement keeps the old sequence and reports the old object as previous.
  if (it != instances_.end()) {
    result.previous = stateOf(it->second);
    stored.sequence = it->second.sequence;
    it->second = std::move(stored);
    result.stored = stateOf(it->second);
  } else {
    stored.sequence = nextSequence_++;
    const auto inserted = instances_.emplace(*key, std::move(stored));
    result.stored = stateOf(inserted.first->second);
  }
  return result;
}

// The instance is found through findStoredLocked, so a path naming a superclass deletes a matching
// subclass instance. The store entry is removed before memory, and a StoreError leaves the
// instance in place.
HRESULT Namespace::deleteInstance(const ParsedPath& path, bool persisted, ObjectState* removed) {
  std::lock_guard lock(mutex_);
  const ClassPtr definition = findClassLocked(path.className);
  if (!definition) return status(WBEM_E_INVALID_CLASS);
  if (path.namesClass()) return status(WBEM_E_INVALID_OBJECT_PATH);
  std::vector<Value> values;
  const HRESULT hr = keyValuesFromPath(*definition, path, &values);
  if (FAILED(hr)) return hr;
  WideString key;
  if (findStoredLocked(*definition, values, &key) == nullptr) return status(WBEM_E_NOT_FOUND);
  const auto it = instances_.find(key);
  if (persisted && store_) {
    try {
      store_->deleteInstance(
          path_, key,
          relativePath(*it->second.definition, it->second.values).value_or(WideString()));
    } catch (const StoreError&) {
      return status(WBEM_E_FAILED);
    }
  }
  if (removed != nullptr) *removed = stateOf(it->second);
  instances_.erase(it);
  return S_OK;
}

// Until a store is attached, no write reaches it, whatever persisted says.
void Namespace::attachStore(std::shared_ptr<RepositoryStore> store) {
  std::lock_guard lock(mutex_);
  store_ = std::move(store);
}

}  // namespace tessel::cim
