// Security descriptors of the host layer: built and checked as the platform
// does, and carried without effect, since the host keeps no accounts.
#include <cstring>

#include "platform/host/security.h"

namespace {

SECURITY_DESCRIPTOR* descriptorOf(PSECURITY_DESCRIPTOR pointer) {
  auto* descriptor = static_cast<SECURITY_DESCRIPTOR*>(pointer);
  if (descriptor == nullptr || descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return descriptor;
}

}  // namespace

extern "C" BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                             DWORD dwRevision) {
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  auto* descriptor = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

extern "C" BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                          BOOL bDaclPresent, PACL pDacl, BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR* descriptor = descriptorOf(pSecurityDescriptor);
  if (descriptor == nullptr) return FALSE;
  if (!bDaclPresent) {
    descriptor->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_DACL_PRESENT);
    return TRUE;
  }
  descriptor->Control |= SE_DACL_PRESENT;
  descriptor->Dacl = pDacl;
  if (bDaclDefaulted) {
    descriptor->Control |= SE_DACL_DEFAULTED;
  } else {
    descriptor->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_DACL_DEFAULTED);
  }
  return TRUE;
}

extern "C" BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                          LPBOOL lpbDaclPresent, PACL* pDacl,
                                          LPBOOL lpbDaclDefaulted) {
  const SECURITY_DESCRIPTOR* descriptor = descriptorOf(pSecurityDescriptor);
  if (descriptor == nullptr) return FALSE;
  const bool present = (descriptor->Control & SE_DACL_PRESENT) != 0;
  *lpbDaclPresent = present ? TRUE : FALSE;
  if (present) {
    *pDacl = descriptor->Dacl;
    *lpbDaclDefaulted = (descriptor->Control & SE_DACL_DEFAULTED) != 0 ? TRUE : FALSE;
  }
  return TRUE;
}

extern "C" BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  const auto* descriptor = static_cast<const SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  return descriptor != nullptr && descriptor->Revision == SECURITY_DESCRIPTOR_REVISION ? TRUE
                                                                                       : FALSE;
}
