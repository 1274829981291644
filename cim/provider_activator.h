// How the object manager creates the providers it delivers events to: a
// small interface that answers a CLSID with a new object, as COM activation
// does.  The in-process table below is filled by tests and by the
// command-line host with the class factories of the servers they run; an
// activator backed by CoCreateInstance can take its place without changing
// anything else.
#pragma once

#include <map>
#include <mutex>

#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::cim {

class ProviderActivator {
 public:
  virtual ~ProviderActivator() = default;

  // A new object of class `clsid`, asked for `iid`, in `*object`: S_OK, or
  // the failure COM activation would report (REGDB_E_CLASSNOTREG for an
  // unknown class, the factory's own status otherwise).
  virtual HRESULT createInstance(REFCLSID clsid, REFIID iid, void** object) = 0;
};

// Activation from a table of class factories registered in this process.
class ClassFactoryTable final : public ProviderActivator {
 public:
  // Registers `factory` for `clsid`, replacing an earlier one; the table
  // keeps a reference.
  void add(REFCLSID clsid, IClassFactory* factory);
  // Removes the factory of `clsid`, if any.
  void remove(REFCLSID clsid);

  HRESULT createInstance(REFCLSID clsid, REFIID iid, void** object) override;

 private:
  struct Less {
    bool operator()(const GUID& a, const GUID& b) const noexcept;
  };
  std::mutex mutex_;
  std::map<GUID, ComPtr<IClassFactory>, Less> factories_;
};

}  // namespace tessel::cim
