// The object sink that QueryObjectSink hands out: each object indicated to
// it (an instance, or a class object with its values, of a class derived
// from __Event) is copied and raised in the sink's namespace.
#pragma once

#include <memory>

#include "cim/internal/manager_core.h"

namespace tessel::cim {

// A new sink raising events in `ns`.
ComPtr<IWbemObjectSink> makeEventSink(std::shared_ptr<ManagerCore> core,
                                      std::shared_ptr<Namespace> ns);

}  // namespace tessel::cim
