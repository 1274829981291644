// Drives the object-path and key-map parsers with arbitrary text.  Errors
// the parsers raise for bad input are expected; a crash, an out-of-bounds
// read or a path that does not survive writing and reading back is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/object_path.h"

namespace {

// A path survives writing and reading back when the written text parses to
// a path that compares equal.
void checkRoundTrip(const tessel::ObjectPath& path) {
  const tessel::ObjectPath again(path.toText());
  if (again.compare(path) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const tessel::ObjectPath path(text);
    checkRoundTrip(path);
  } catch (const std::logic_error&) {
  }
  try {
    const tessel::KeyMap keys = tessel::KeyMap::parse(text);
    const tessel::KeyMap again = tessel::KeyMap::parse(keys.toText());
    if (again.compare(keys) != 0) std::abort();
  } catch (const std::logic_error&) {
  }
  return 0;
}
