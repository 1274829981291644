// IWbemServices of one namespace: classes by name, instances by object path,
// enumeration (deep unless WBEM_FLAG_SHALLOW), PutInstance and
// DeleteInstance (which raise the instance operation events and write to
// the repository store), and the object sink for raising events; with the
// providers in front (provider_services.h), ExecQuery and ExecQueryAsync.
// The other methods answer WBEM_E_NOT_SUPPORTED.  Calls are synchronous; a call-result
// out-parameter receives null.
#pragma once

#include <memory>

#include "cim/internal/manager_core.h"

namespace tessel::cim {

// A new IWbemServices of `ns`.
ComPtr<IWbemServices> makeServices(std::shared_ptr<ManagerCore> core,
                                   std::shared_ptr<Namespace> ns);

}  // namespace tessel::cim
