// The suite's modules that the console and Overseer channels load from the
// "ci" folder of the install directory, beside the message modules.
#pragma once

#include "common/unique_resource.h"
#include "platform/platform.h"

namespace tessel::evtrelay {

// The module `fileName` of the catalogue directory, loaded; none when the
// path made from the registry is not absolute (no install directory: the
// root of the current drive) or the module does not load.
UniqueModule loadCatalogueModule(const WideString& fileName);

}  // namespace tessel::evtrelay
