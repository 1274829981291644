// Drives the registry hive's reader with arbitrary text.  Whatever it
// accepts must write out and read back as the same keys and values (names,
// types and bytes, in the same order); whatever it refuses must say on which
// line and why.  Out-of-bounds reads and undefined behaviour are caught by
// the sanitizers; a difference aborts here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/src/registry_hive.h"

namespace {

using tessel::host::registry::Key;

bool sameKey(const Key& a, const Key& b) {
  if (a.name != b.name || a.values.size() != b.values.size() ||
      a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
        a.values[i].data != b.values[i].data) {
      return false;
    }
  }
  for (auto left = a.children.begin(), right = b.children.begin(); left != a.children.end();
       ++left, ++right) {
    if (left->first != right->first || !sameKey(*left->second, *right->second)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace registry = tessel::host::registry;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  registry::Hive first;
  try {
    first = registry::readHive(text);
  } catch (const registry::HiveDamage& damage) {
    if (damage.line() < 1 || *damage.what() == '\0') std::abort();
    return 0;
  }
  const std::string written = registry::writeHive(first);
  try {
    if (!sameKey(first, registry::readHive(written))) std::abort();
  } catch (const registry::HiveDamage&) {
    std::abort();  // the writer wrote what the reader refuses
  }
  // Written again, the text is the same: the writer has one form per hive.
  if (registry::writeHive(registry::readHive(written)) != written) std::abort();
  return 0;
}
