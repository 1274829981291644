// Drives the object-path and key-map parsers with arbitrary text.  Errors
// the parsers raise for bad input are expected; a crash, an out-of-bounds
// read or a written path that does not read back is not.
//
// What "reads back" means: the written text of a parsed path parses, without
// error, to a path that compares equal to it, once the parts that writing
// leaves out by design are set aside (the namespace of a path without a
// server, and a key whose name and value are both empty, which writes as
// nothing).  Key values are written without escaping, so a value holding a
// double quote or a backslash may read back differently or not at all; for
// those only memory safety is checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/object_path.h"

namespace {

bool hasPlainValues(const tessel::KeyMap& keys) {
  for (std::size_t i = 0; i < keys.count(); ++i) {
    if (keys.valueAt(i).find_first_of("\"\\") != std::string_view::npos) return false;
  }
  return true;
}

// The keys as writing keeps them.
tessel::KeyMap writtenKeys(const tessel::KeyMap& keys) {
  tessel::KeyMap kept = keys;
  if (const auto bare = keys.find(""); bare && bare->empty()) {
    kept.remove("");
  }
  return kept;
}

template <class Parse, class Compare>
void checkReadBack(const std::string& written, bool plain, Parse parse, Compare equalsOriginal) {
  if (plain) {
    if (!equalsOriginal(parse(written))) std::abort();  // any exception also fails the run
    return;
  }
  try {
    parse(parse(written).toText());
  } catch (const std::logic_error&) {
  }
}

void checkPath(const std::string& text) {
  tessel::ObjectPath path;
  try {
    path = tessel::ObjectPath(text);
  } catch (const std::logic_error&) {
    return;  // refused input
  }
  if (path.server().empty()) path.setNamespace("");
  path.setKeys(writtenKeys(path.keys()));
  checkReadBack(
      path.toText(), hasPlainValues(path.keys()),
      [](const std::string& t) { return tessel::ObjectPath(t); },
      [&](const tessel::ObjectPath& again) { return again.compare(path) == 0; });
}

void checkKeys(const std::string& text) {
  tessel::KeyMap keys;
  try {
    keys = writtenKeys(tessel::KeyMap::parse(text));
  } catch (const std::logic_error&) {
    return;
  }
  checkReadBack(
      keys.toText(), hasPlainValues(keys),
      [](const std::string& t) { return tessel::KeyMap::parse(t); },
      [&](const tessel::KeyMap& again) { return again.compare(keys) == 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkPath(text);
  checkKeys(text);
  return 0;
}
