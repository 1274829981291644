// The system classes the object manager needs in every namespace, written as
// MOF: the event classes (extrinsic and intrinsic), event filters, logical
// consumers and their bindings, and the provider registration classes.
#pragma once

#include <string_view>

namespace tessel::cim {

// The MOF text of the system classes.
std::string_view systemSchemaMof() noexcept;

}  // namespace tessel::cim
