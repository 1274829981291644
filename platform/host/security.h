// Security identifiers, access-control lists, security descriptors and
// security attributes of the host platform layer.  The host keeps no
// accounts, so a descriptor is only built, checked and carried; objects
// created with one behave as with the default security.  SIDs and ACLs keep
// the platform's binary layout, so code that builds or reads one works the
// same on both builds.
#pragma once

#include "platform/host/handles.h"

using PSID = void*;
using SECURITY_DESCRIPTOR_CONTROL = WORD;
using ACCESS_MASK = DWORD;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

// A security identifier: revision, count, authority, then `count`
// sub-authorities.
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_NT_AUTHORITY \
  {                           \
    { 0, 0, 0, 0, 0, 5 }      \
  }
#define SECURITY_LOCAL_SYSTEM_RID 18L
#define SECURITY_BUILTIN_DOMAIN_RID 32L
#define DOMAIN_ALIAS_RID_ADMINS 544L

// An access-control list: this header, then AceCount entries, each starting
// with an ACE_HEADER that gives its size.
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};

// An entry that allows `Mask` to the SID that starts at SidStart.
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};

#define ACL_REVISION 2
#define ACL_REVISION_DS 4
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ERROR_INVALID_SID 1337L
#define ERROR_INVALID_ACL 1336L
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344L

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
#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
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

// Sets the descriptor's owner (group) and its defaulted flag.
extern "C" BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                           BOOL bOwnerDefaulted);
extern "C" BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                           BOOL bGroupDefaulted);
extern "C" BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                           LPBOOL lpbOwnerDefaulted);
extern "C" BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pGroup,
                                           LPBOOL lpbGroupDefaulted);

// Allocates a SID of `nSubAuthorityCount` (at most 8) of the given
// sub-authorities; FreeSid releases it and returns null.
extern "C" BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                         BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                         DWORD nSubAuthority1, DWORD nSubAuthority2,
                                         DWORD nSubAuthority3, DWORD nSubAuthority4,
                                         DWORD nSubAuthority5, DWORD nSubAuthority6,
                                         DWORD nSubAuthority7, PSID* pSid);
extern "C" PVOID FreeSid(PSID pSid);
extern "C" BOOL IsValidSid(PSID pSid);
extern "C" DWORD GetLengthSid(PSID pSid);
extern "C" BOOL EqualSid(PSID pSid1, PSID pSid2);

// Makes `pAcl` an empty list of `nAclLength` bytes (ERROR_INSUFFICIENT_BUFFER
// below the header's size, ERROR_INVALID_PARAMETER for an unknown revision).
extern "C" BOOL InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision);
// Appends an allowing entry; ERROR_ALLOTTED_SPACE_EXCEEDED when the list's
// length leaves no room for it.
extern "C" BOOL AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid);
// The entry at `dwAceIndex`; ERROR_INVALID_PARAMETER past the last.
extern "C" BOOL GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce);
extern "C" BOOL IsValidAcl(PACL pAcl);
