#include "common/path_parts.h"

#include <vector>

namespace tessel {

// The runtime's split and join write into caller buffers without a size.
// Every buffer here holds the whole path, so nothing is written past one
// whether or not the runtime checks its standard component sizes (where it
// does, a part longer than 255 characters empties every part, and such a
// path then names no file).
PathParts::PathParts(const WideString& path) {
  const std::size_t size = path.size() + 1;
  std::vector<WCHAR> drive(size), directory(size), name(size), extension(size);
  _wsplitpath(path.c_str(), drive.data(), directory.data(), name.data(), extension.data());
  drive_ = drive.data();
  directory_ = directory.data();
  fileName_ = WideString(name.data()) + extension.data();
}

void PathParts::setFileName(const WideString& name) {
  fileName_ = name;
}

WideString PathParts::makePath() const {
  // Room for the colon after the drive letter, a "\" after the directory
  // and the NUL.
  std::vector<WCHAR> path(drive_.size() + directory_.size() + fileName_.size() + 3);
  _wmakepath(path.data(), drive_.c_str(), directory_.c_str(), fileName_.c_str(), nullptr);
  return WideString(path.data());
}

bool isAbsolutePath(const WideString& path) noexcept {
  const auto separator = [](WCHAR c) { return c == WIDE('\\') || c == WIDE('/'); };
  const auto letter = [](WCHAR c) {
    return (c >= WIDE('A') && c <= WIDE('Z')) || (c >= WIDE('a') && c <= WIDE('z'));
  };
  if (path.size() >= 3 && letter(path[0]) && path[1] == WIDE(':') && separator(path[2]))
    return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace tessel
