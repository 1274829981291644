// _wsplitpath and _wmakepath of the host platform layer.
#include <cerrno>

#include "platform/platform.h"

namespace {

bool isSeparator(WCHAR c) noexcept {
  return c == u'\\' || c == u'/';
}

std::size_t lengthOf(const WCHAR* text) noexcept {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Copies `count` characters of `from` into `to` (when not null) with a NUL.
void copyPart(WCHAR* to, const WCHAR* from, std::size_t count) noexcept {
  if (to == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  to[count] = 0;
}

// Appends `text` at `out` and returns the new end.
WCHAR* append(WCHAR* out, const WCHAR* text) noexcept {
  while (*text != 0) *out++ = *text++;
  return out;
}

}  // namespace

extern "C" void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
  const std::size_t length = lengthOf(path);
  std::size_t start = 0;
  if (length >= 2 && path[1] == u':') start = 2;
  std::size_t nameStart = start;
  for (std::size_t i = start; i < length; ++i)
    if (isSeparator(path[i])) nameStart = i + 1;
  std::size_t dot = length;
  for (std::size_t i = length; i > nameStart; --i) {
    if (path[i - 1] == u'.') {
      dot = i - 1;
      break;
    }
  }
  // A part that does not fit its standard buffer empties every output.
  if (nameStart - start >= _MAX_DIR || dot - nameStart >= _MAX_FNAME || length - dot >= _MAX_EXT) {
    for (WCHAR* out : {drive, dir, fname, ext})
      if (out != nullptr) out[0] = 0;
    errno = ERANGE;
    return;
  }
  copyPart(drive, path, start);
  copyPart(dir, path + start, nameStart - start);
  copyPart(fname, path + nameStart, dot - nameStart);
  copyPart(ext, path + dot, length - dot);
}

extern "C" void _wmakepath(WCHAR* path, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname,
                           const WCHAR* ext) {
  WCHAR* out = path;
  if (drive != nullptr && drive[0] != 0) {
    *out++ = drive[0];
    *out++ = u':';
  }
  if (dir != nullptr && dir[0] != 0) {
    out = append(out, dir);
    if (!isSeparator(out[-1])) *out++ = u'\\';
  }
  if (fname != nullptr) out = append(out, fname);
  if (ext != nullptr && ext[0] != 0) {
    if (ext[0] != u'.') *out++ = u'.';
    out = append(out, ext);
  }
  *out = 0;
}
