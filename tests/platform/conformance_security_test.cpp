// Conformance of security identifiers and access-control lists: the layout
// and the checks of building a list entry by entry, as the servers build
// their COM access descriptor.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace {

// Owns one SID from AllocateAndInitializeSid and frees it with FreeSid when the holder leaves
// scope, so an ASSERT that returns early still frees every SID already made; a holder whose sid is
// still null, because allocation was never reached or failed, frees nothing.
struct SidHolder {
  PSID sid = nullptr;
  ~SidHolder() {
    if (sid != nullptr) FreeSid(sid);
  }
};

TEST(ConformanceSecurity, WellKnownSidsHaveTheirLengthAndCompareByValue) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  SidHolder system, system2, admins;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &system.sid));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &system2.sid));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                       0, 0, 0, 0, 0, 0, &admins.sid));
  EXPECT_TRUE(IsValidSid(system.sid));
  // A SID has an 8-byte header (revision, count, six-byte authority) plus 4 bytes per
  // sub-authority: local system has one (8 + 4 = 12), administrators has two (8 + 2 × 4 = 16).
  EXPECT_EQ(GetLengthSid(system.sid), 12u);
  EXPECT_EQ(GetLengthSid(admins.sid), 16u);
  EXPECT_TRUE(EqualSid(system.sid, system2.sid));  // two allocations, one value
  EXPECT_FALSE(EqualSid(system.sid, admins.sid));
  // S-1-5-32-544: revision 1, two sub-authorities, authority 5.
  const auto* bytes = static_cast<const BYTE*>(admins.sid);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  // The six-byte identifier authority is stored big-endian from byte 2, so NT authority's value 5
  // sits in its last byte, byte 7.
  EXPECT_EQ(bytes[7], 5);
  EXPECT_EQ(static_cast<const SID*>(admins.sid)->SubAuthority[1], 544u);
}

TEST(ConformanceSecurity, AccessListsGrowEntryByEntryWithinTheirLength) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  SidHolder system;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &system.sid));
  // An ACE is its 4-byte header and 4-byte mask, then the SID copied in from SidStart onward; with
  // the 12-byte system SID that is 8 + 12 = 20 bytes.
  const DWORD entry = static_cast<DWORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart)) + 12u;
  EXPECT_EQ(entry, 20u);

  // 16 DWORDs give 64 bytes, DWORD-aligned as an ACL needs and larger than any size handed to
  // InitializeAcl below.
  std::vector<DWORD> storage(16, 0);
  auto* acl = reinterpret_cast<PACL>(storage.data());
  SetLastError(0);
  // One byte short of the bare 8-byte ACL header cannot hold even an empty list.
  EXPECT_FALSE(InitializeAcl(acl, sizeof(ACL) - 1, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Room for exactly one entry: the second does not fit.
  ASSERT_TRUE(InitializeAcl(acl, sizeof(ACL) + entry, ACL_REVISION));
  EXPECT_TRUE(IsValidAcl(acl));
  EXPECT_EQ(acl->AceCount, 0);
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 3, system.sid));
  SetLastError(0);
  // A second entry would need 8 + 20 + 20 = 48 bytes against an AclSize of 28, so it is refused
  // and AceCount stays at 1.
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 3, system.sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
  EXPECT_EQ(acl->AceCount, 1);

  void* found = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &found));
  const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(found);
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Header.AceSize, entry);
  EXPECT_EQ(ace->Mask, 3u);
  // SidStart is the first DWORD of the embedded SID, so its address is the SID itself; the
  // const_cast is there because EqualSid takes a non-const PSID.
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), system.sid));
  // Index 1 is past AceCount, so the lookup fails.
  EXPECT_FALSE(GetAce(acl, 1, &found));
}

}  // namespace
