// Security descriptors of the host layer: built and checked as the platform
// does, and carried without effect, since the host keeps no accounts.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/host/security.h"

namespace {

// Checks a descriptor before a setter or getter uses it: null or a revision other than
// SECURITY_DESCRIPTOR_REVISION sets ERROR_INVALID_SECURITY_DESCR and yields null, so each caller
// just returns FALSE.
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
  // The revision is checked before the buffer is touched, so a refused call leaves it as it was.
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  auto* descriptor = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  // Zeroing leaves Control, Owner, Group and Dacl empty, so a fresh descriptor reports no DACL and
  // null owner and group.
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

extern "C" BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                          BOOL bDaclPresent, PACL pDacl, BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR* descriptor = descriptorOf(pSecurityDescriptor);
  if (descriptor == nullptr) return FALSE;
  // Clearing only the present bit leaves the stored Dacl pointer and defaulted bit in place;
  // GetSecurityDescriptorDacl reads them only while the present bit is set.
  if (!bDaclPresent) {
    descriptor->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_DACL_PRESENT);
    return TRUE;
  }
  descriptor->Control |= SE_DACL_PRESENT;
  // The pointer is stored as given, not copied, so the list must outlive the descriptor; a null
  // pDacl gives a present but null DACL.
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
  // With no DACL present, *pDacl and *lpbDaclDefaulted keep whatever the caller put there.
  if (present) {
    *pDacl = descriptor->Dacl;
    *lpbDaclDefaulted = (descriptor->Control & SE_DACL_DEFAULTED) != 0 ? TRUE : FALSE;
  }
  return TRUE;
}

extern "C" BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  const auto* descriptor = static_cast<const SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  // Unlike descriptorOf, this check leaves the last error alone.
  return descriptor != nullptr && descriptor->Revision == SECURITY_DESCRIPTOR_REVISION ? TRUE
                                                                                       : FALSE;
}

namespace {

// One byte of revision, one of sub-authority count and six of identifier authority: 1 + 1 + 6 = 8.
constexpr DWORD kSidHeaderSize = 8;  // revision, count and the six-byte authority
// Every SID allocated here has room for this many sub-authorities, whatever count it is given.
constexpr BYTE kMostSubAuthoritiesAllocated = 8;

const SID* sidOf(PSID pointer) {
  return static_cast<const SID*>(pointer);
}

bool wellFormedSid(PSID pointer) {
  const SID* sid = sidOf(pointer);
  // Only the header is checked; the bytes the count implies are assumed to be there.
  return sid != nullptr && sid->Revision == SID_REVISION &&
         sid->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

DWORD sidLength(const SID* sid) {
  // A SID with two sub-authorities takes 8 + 4 * 2 = 16 bytes.
  return kSidHeaderSize + 4u * sid->SubAuthorityCount;
}

bool knownAclRevision(DWORD revision) {
  return revision == ACL_REVISION || revision == ACL_REVISION_DS;
}

// The first byte past the list's last entry, or null when an entry's size
// runs past the list's length.
BYTE* endOfEntries(ACL* acl) {
  BYTE* const begin = reinterpret_cast<BYTE*>(acl);
  std::size_t offset = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (offset + sizeof(ACE_HEADER) > acl->AclSize) return nullptr;
    ACE_HEADER header;
    std::memcpy(&header, begin + offset, sizeof header);
    if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > acl->AclSize) {
      return nullptr;
    }
    offset += header.AceSize;
  }
  return begin + offset;
}

BOOL setOwnerOrGroup(PSECURITY_DESCRIPTOR pointer, PSID sid, BOOL defaulted, bool owner) {
  SECURITY_DESCRIPTOR* descriptor = descriptorOf(pointer);
  if (descriptor == nullptr) return FALSE;
  const SECURITY_DESCRIPTOR_CONTROL flag = owner ? SE_OWNER_DEFAULTED : SE_GROUP_DEFAULTED;
  (owner ? descriptor->Owner : descriptor->Group) = sid;
  if (defaulted) {
    descriptor->Control |= flag;
  } else {
    descriptor->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~flag);
  }
  return TRUE;
}

BOOL getOwnerOrGroup(PSECURITY_DESCRIPTOR pointer, PSID* sid, LPBOOL defaulted, bool owner) {
  const SECURITY_DESCRIPTOR* descriptor = descriptorOf(pointer);
  if (descriptor == nullptr) return FALSE;
  const SECURITY_DESCRIPTOR_CONTROL flag = owner ? SE_OWNER_DEFAULTED : SE_GROUP_DEFAULTED;
  *sid = owner ? descriptor->Owner : descriptor->Group;
  *defaulted = (descriptor->Control & flag) != 0 ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

extern "C" BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                           BOOL bOwnerDefaulted) {
  return setOwnerOrGroup(pSecurityDescriptor, pOwner, bOwnerDefaulted, true);
}

extern "C" BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                           BOOL bGroupDefaulted) {
  return setOwnerOrGroup(pSecurityDescriptor, pGroup, bGroupDefaulted, false);
}

extern "C" BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                           LPBOOL lpbOwnerDefaulted) {
  return getOwnerOrGroup(pSecurityDescriptor, pOwner, lpbOwnerDefaulted, true);
}

extern "C" BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pGroup,
                                           LPBOOL lpbGroupDefaulted) {
  return getOwnerOrGroup(pSecurityDescriptor, pGroup, lpbGroupDefaulted, false);
}

extern "C" BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                         BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                         DWORD nSubAuthority1, DWORD nSubAuthority2,
                                         DWORD nSubAuthority3, DWORD nSubAuthority4,
                                         DWORD nSubAuthority5, DWORD nSubAuthority6,
                                         DWORD nSubAuthority7, PSID* pSid) {
  // A count of zero is accepted and gives a SID with no sub-authorities.
  if (pIdentifierAuthority == nullptr || pSid == nullptr ||
      nSubAuthorityCount > kMostSubAuthoritiesAllocated) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const DWORD given[] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  // 8 + 4 * 8 = 40 bytes; calloc leaves the sub-authorities beyond the count at zero.
  const std::size_t length = kSidHeaderSize + 4u * kMostSubAuthoritiesAllocated;
  auto* sid = static_cast<SID*>(std::calloc(1, length));
  if (sid == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  sid->Revision = SID_REVISION;
  sid->SubAuthorityCount = nSubAuthorityCount;
  sid->IdentifierAuthority = *pIdentifierAuthority;
  // Only the first nSubAuthorityCount values are copied; the rest of `given` is ignored.
  std::memcpy(sid->SubAuthority, given, 4u * nSubAuthorityCount);
  *pSid = sid;
  return TRUE;
}

extern "C" PVOID FreeSid(PSID pSid) {
  // Pairs with the calloc in AllocateAndInitializeSid.
  std::free(pSid);
  return nullptr;
}

extern "C" BOOL IsValidSid(PSID pSid) {
  return wellFormedSid(pSid) ? TRUE : FALSE;
}

extern "C" DWORD GetLengthSid(PSID pSid) {
  return wellFormedSid(pSid) ? sidLength(sidOf(pSid)) : 0;
}

extern "C" BOOL EqualSid(PSID pSid1, PSID pSid2) {
  if (!wellFormedSid(pSid1) || !wellFormedSid(pSid2)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  // Success is set first so that a caller seeing FALSE can tell unequal SIDs from invalid ones.
  SetLastError(ERROR_SUCCESS);
  const DWORD length = sidLength(sidOf(pSid1));
  // Equal lengths mean equal counts, so one memcmp over the header and sub-authorities decides.
  return length == sidLength(sidOf(pSid2)) && std::memcmp(pSid1, pSid2, length) == 0 ? TRUE : FALSE;
}

extern "C" BOOL InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  // Size is checked before revision, so a too-small buffer reports ERROR_INSUFFICIENT_BUFFER even
  // with an unknown revision.
  if (nAclLength < sizeof(ACL)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!knownAclRevision(dwAclRevision) || nAclLength > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(pAcl, 0, sizeof(ACL));
  pAcl->AclRevision = static_cast<BYTE>(dwAclRevision);
  // A length of 30 becomes 28. Only the header is cleared; entries are found through AceCount, now
  // zero, so the bytes after it need no clearing.
  pAcl->AclSize = static_cast<WORD>(nAclLength & ~3u);  // whole double words
  return TRUE;
}

extern "C" BOOL IsValidAcl(PACL pAcl) {
  // AclSize is checked first because the walk in endOfEntries starts at offset sizeof(ACL).
  return pAcl != nullptr && knownAclRevision(pAcl->AclRevision) && pAcl->AclSize >= sizeof(ACL) &&
                 endOfEntries(pAcl) != nullptr
             ? TRUE
             : FALSE;
}

extern "C" BOOL AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  if (!IsValidAcl(pAcl) || !knownAclRevision(dwAceRevision)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  if (!wellFormedSid(pSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  // IsValidAcl has just walked the same entries, so this end is not null.
  BYTE* const end = endOfEntries(pAcl);
  // The entry is its header and mask (4 + 4 bytes, up to SidStart) plus the SID: with one
  // sub-authority, 8 + 12 = 20 bytes.
  const DWORD size =
      static_cast<DWORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart)) + GetLengthSid(pSid);
  const std::size_t used = static_cast<std::size_t>(end - reinterpret_cast<BYTE*>(pAcl));
  // A failing append leaves the list unchanged, since nothing is written before this check.
  if (used + size > pAcl->AclSize) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  // The entry has type ACCESS_ALLOWED_ACE_TYPE and no flags.
  ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(size)};
  std::memcpy(end, &header, sizeof header);
  std::memcpy(end + offsetof(ACCESS_ALLOWED_ACE, Mask), &AccessMask, sizeof AccessMask);
  std::memcpy(end + offsetof(ACCESS_ALLOWED_ACE, SidStart), pSid, GetLengthSid(pSid));
  ++pAcl->AceCount;
  // The list's revision rises to the entry's and never falls.
  if (dwAceRevision > pAcl->AclRevision) pAcl->AclRevision = static_cast<BYTE>(dwAceRevision);
  return TRUE;
}

extern "C" BOOL GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  // Indices count from 0; the earlier IsValidAcl walk keeps the unchecked steps below within
  // AclSize.
  if (!IsValidAcl(pAcl) || dwAceIndex >= pAcl->AceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BYTE* entry = reinterpret_cast<BYTE*>(pAcl) + sizeof(ACL);
  for (DWORD i = 0; i < dwAceIndex; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, entry, sizeof header);
    entry += header.AceSize;
  }
  *pAce = entry;
  return TRUE;
}
