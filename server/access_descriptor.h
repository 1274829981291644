// The access check a server asks COM to make on every call into the
// process: only the local system account (as which WMI runs and calls its
// providers) and the Administrators group may call in.  Without a
// descriptor COM would take the process's default, which, once WMI has
// started the server as SYSTEM, would let any local caller reach the
// provider objects directly, past WMI's own checks.
#pragma once

#include <vector>

#include "common/unique_resource.h"

namespace tessel::server {

using UniqueSid = UniqueResource<PSID, FreeSid>;

// An absolute security descriptor, as CoInitializeSecurity takes it:
// owner and group the Administrators group, and a DACL that allows
// COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL to the local system account
// and the Administrators group, in that order, and nothing to anyone else.
class ServerAccessDescriptor {
 public:
  ServerAccessDescriptor();
  ServerAccessDescriptor(const ServerAccessDescriptor&) = delete;
  ServerAccessDescriptor& operator=(const ServerAccessDescriptor&) = delete;

  // Whether every part could be built; a descriptor that could not is
  // never handed to COM.
  bool valid() const noexcept { return valid_; }
  PSECURITY_DESCRIPTOR get() noexcept { return &descriptor_; }

 private:
  UniqueSid system_;
  UniqueSid administrators_;
  std::vector<DWORD> acl_;  // DWORD-aligned storage of the list
  SECURITY_DESCRIPTOR descriptor_{};
  bool valid_ = false;
};

}  // namespace tessel::server
