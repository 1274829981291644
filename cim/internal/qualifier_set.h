// IWbemQualifierSet over a copy of the qualifiers of a class, property or
// method.  The set is a read-only view taken when it is asked for: Put and
// Delete answer WBEM_E_NOT_SUPPORTED, since the object manager's classes
// change only through MOF.
#pragma once

#include "cim/class_definition.h"
#include "common/com_ptr.h"

namespace tessel::cim {

// A new qualifier set holding a copy of `qualifiers`.
ComPtr<IWbemQualifierSet> makeQualifierSet(const QualifierList& qualifiers);

}  // namespace tessel::cim
