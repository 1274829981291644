// How often parsing and writing an object path allocates.  This file
// replaces the program's global operator new with one that counts while a
// test asks it to; every other test of the program allocates as usual.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "common/object_path.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

// The allocations made while `work` runs.
template <class Work>
int allocationsOf(Work work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

}  // namespace

// The replacements pair malloc with free; g++ sees through an inlined
// replacement and takes free after operator new for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace tessel {
namespace {

TEST(ObjectPathAllocations, TypicalPathsParseWithoutAllocatingAndWriteOnce) {
  const std::string texts[] = {
      "VELSYS_AlertOnLAN",
      R"(\\TESSEL01\root\cimv2:VELSYS_AOLEventConfiguration.EventID="12",Name="Fan")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string written;
    EXPECT_EQ(allocationsOf([&] {
                const ObjectPath path(text);
                EXPECT_EQ(allocationsOf([&] { written = path.toText(); }), 1);
              }),
              1);  // the written text only
    EXPECT_EQ(ObjectPath(written).compare(ObjectPath(text)), 0);
  }
}

// Beyond what the object holds, the head and the key text each move to the
// heap once as the path is read, and the keys' array grows by doubling: not
// an allocation per part or key.
TEST(ObjectPathAllocations, LongPathAllocatesOncePerBuffer) {
  std::string text =
      R"(\\)" + std::string(40, 's') + R"(\root\cimv2:Class_)" + std::string(40, 'c');
  for (int i = 0; i < 8; ++i) {
    text += (i == 0 ? "." : ",");
    text += "Key" + std::to_string(i) + "=\"" + std::string(10, 'v') + "\"";
  }
  EXPECT_EQ(allocationsOf([&] { ObjectPath path(text); }), 3);  // head, text, 8 keys
}

}  // namespace
}  // namespace tessel
