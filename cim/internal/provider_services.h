// IWbemServices of one namespace with its provider-backed classes served by
// their providers: GetObject of an instance, CreateInstanceEnum,
// PutInstance, DeleteInstance and ExecMethod of a class that a provider
// serves become the provider's asynchronous calls through the provider
// host (nothing of them is stored, saved or raised as an instance event);
// everything else goes to the repository's services.  A binding written
// through PutInstance may start an event provider.
//
// ExecQuery and ExecQueryAsync answer WQL data queries (cim/instance_query.h)
// over the class and its subclasses: the repository's instances, and the
// instances of provider-backed classes enumerated through their providers,
// filtered and projected here (the providers evaluate no queries).
#pragma once

#include <memory>

#include "cim/internal/manager_core.h"

namespace tessel::cim {

// `repository` (the namespace's own services) with the providers of `ns` in
// front of it.
ComPtr<IWbemServices> makeProviderServices(std::shared_ptr<ManagerCore> core,
                                           std::shared_ptr<Namespace> ns,
                                           ComPtr<IWbemServices> repository);

}  // namespace tessel::cim
