// The in-process table of class factories.
#include "cim/provider_activator.h"

#include <cstring>

namespace tessel::cim {

bool ClassFactoryTable::Less::operator()(const GUID& a, const GUID& b) const noexcept {
  // GUID has no ordering of its own; comparing its bytes gives the map a total order.
  return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

void ClassFactoryTable::add(REFCLSID clsid, IClassFactory* factory) {
  std::lock_guard lock(mutex_);
  factories_[clsid] = ComPtr<IClassFactory>(factory);
}

void ClassFactoryTable::remove(REFCLSID clsid) {
  // Declared before the lock, so it is destroyed after the lock_guard and the factory's final
  // Release runs without the mutex held.
  ComPtr<IClassFactory> removed;  // released after the lock
  std::lock_guard lock(mutex_);
  const auto it = factories_.find(clsid);
  if (it == factories_.end()) return;
  removed = std::move(it->second);
  factories_.erase(it);
}

HRESULT ClassFactoryTable::createInstance(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  {
    std::lock_guard lock(mutex_);
    const auto it = factories_.find(clsid);
    if (it == factories_.end()) return REGDB_E_CLASSNOTREG;
    // A reference is taken under the lock and the factory is called after it, so a concurrent
    // remove cannot free it mid-call and CreateInstance runs unlocked.
    factory = it->second;
  }
  return factory->CreateInstance(nullptr, iid, object);
}

}  // namespace tessel::cim
