// Security descriptors and security attributes of the host platform layer.
// The host keeps no accounts, so a descriptor is only built, checked and
// carried; objects created with one behave as with the default security.
#pragma once

#include "platform/host/handles.h"

using PSID = void*;
using SECURITY_DESCRIPTOR_CONTROL = WORD;

// An access-control list; the host never looks inside one.
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;

// The absolute form of a security descriptor.
struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
using PSECURITY_DESCRIPTOR = void*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define ERROR_UNKNOWN_REVISION 1305L
#define ERROR_INVALID_SECURITY_DESCR 1338L

// Makes `pSecurityDescriptor` an empty absolute descriptor (no owner, group
// or lists); fails with ERROR_UNKNOWN_REVISION for a revision other than
// SECURITY_DESCRIPTOR_REVISION.
extern "C" BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                             DWORD dwRevision);

// Sets the descriptor's DACL and its present and defaulted flags; a present
// null DACL grants everyone every access.
extern "C" BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                          BOOL bDaclPresent, PACL pDacl, BOOL bDaclDefaulted);

// Reads back what SetSecurityDescriptorDacl set; `*pDacl` and
// `*lpbDaclDefaulted` are only written when a DACL is present.
extern "C" BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                          LPBOOL lpbDaclPresent, PACL* pDacl,
                                          LPBOOL lpbDaclDefaulted);

// True for a descriptor that InitializeSecurityDescriptor has set up.
extern "C" BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor);
