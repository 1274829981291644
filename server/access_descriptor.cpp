/*
 * The constructor makes the two SIDs, sizes a DWORD-aligned ACL for one allow entry each, fills it
 * and sets it, with owner and group, on the descriptor; any failure leaves it invalid.
 */
#include "server/access_descriptor.h"

#include <cstddef>

namespace tessel::server {

namespace {

constexpr DWORD kCallRights = COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL;

UniqueSid ntSid(BYTE count, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  UniqueSid sid;
  if (!AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, sid.put())) {
    sid.release();
  }
  return sid;
}

DWORD allowedEntrySize(PSID sid) {
  // An entry holds its fixed header up to SidStart, then the SID itself.
  return static_cast<DWORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart)) + GetLengthSid(sid);
}

}  // namespace

ServerAccessDescriptor::ServerAccessDescriptor()
    : system_(ntSid(1, SECURITY_LOCAL_SYSTEM_RID, 0)),
      administrators_(ntSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS)) {
  // A missing SID leaves valid_ false and acl_ empty.
  if (!system_ || !administrators_) return;
  const DWORD aclSize = static_cast<DWORD>(sizeof(ACL)) + allowedEntrySize(system_.get()) +
                        allowedEntrySize(administrators_.get());
  // Rounds up to whole DWORDs: 53 bytes become 14 DWORDs, 56 bytes.
  acl_.assign((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  // The && chain stops at the first failed call, leaving valid_ false.
  valid_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size() * sizeof(DWORD)), ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, kCallRights, system_.get()) &&
           AddAccessAllowedAce(acl, ACL_REVISION, kCallRights, administrators_.get()) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&descriptor_, administrators_.get(), FALSE) &&
           SetSecurityDescriptorGroup(&descriptor_, administrators_.get(), FALSE) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
}

}  // namespace tessel::server
