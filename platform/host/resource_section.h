// How a host module carries its resources: records in the ELF section
// "tessel_resources", each a header followed by the resource's bytes,
// 8-byte aligned.  A build step generates one such record per resource (for
// example a program's message table) from the same bytes the Windows build
// compiles into the module's resource section; FindResourceA reads them
// back from the module's file.
#pragma once

#include <cstdint>

namespace tessel::host {

inline constexpr char kResourceSection[] = "tessel_resources";
inline constexpr std::uint32_t kResourceMagic = 0x53455254;  // "TRES"

struct ResourceRecordHeader {
  std::uint32_t magic;     // kResourceMagic
  std::uint32_t type;      // integer resource type (11: message table)
  std::uint32_t name;      // integer resource name
  std::uint16_t language;  // LANGID, 0 for neutral
  std::uint16_t reserved;
  std::uint32_t size;  // bytes of data after the header
  std::uint32_t padding;
};
static_assert(sizeof(ResourceRecordHeader) == 24);

// One record with `Size` bytes of data, as a generated source defines it:
//
//   TESSEL_HOST_RESOURCE tessel::host::ResourceRecord<4> record = {
//       {tessel::host::kResourceMagic, 11, 1, 0, 0, 4, 0}, {1, 2, 3, 4}};
template <std::uint32_t Size>
struct alignas(8) ResourceRecord {
  ResourceRecordHeader header;
  unsigned char data[Size];
};

}  // namespace tessel::host

// Places a record in the resource section and keeps it from being dropped.
#define TESSEL_HOST_RESOURCE extern "C" __attribute__((section("tessel_resources"), used)) const
