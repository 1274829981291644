// A file path split into drive, directory and file name (name and extension
// together), whose file name can be replaced before it is joined again.
// The message catalogue normalises module paths with it, and the
// forwarders that load the suite's other modules put their own file name
// into the catalogue directory with it.
//
//   PathParts parts(catalogueDirectory);
//   parts.setFileName(WIDE("lumenevent.dll"));
//   LoadLibraryA(wideToAnsi(parts.makePath()).c_str());
#pragma once

#include "platform/platform.h"

namespace tessel {

class PathParts {
 public:
  // Splits `path` with the runtime's _wsplitpath rules (both separators; a
  // drive is a letter and a colon).
  explicit PathParts(const WideString& path);

  // Replaces the file name (name and extension) with `name`.
  void setFileName(const WideString& name);

  // Joins drive, directory and file name with the runtime's _wmakepath
  // rules: a colon after the drive letter, a "\" after a directory that
  // lacks a separator at its end.
  WideString makePath() const;

  const WideString& drive() const noexcept { return drive_; }
  const WideString& directory() const noexcept { return directory_; }
  const WideString& fileName() const noexcept { return fileName_; }

 private:
  WideString drive_;
  WideString directory_;
  WideString fileName_;
};

// Whether `path` names one place whatever the current directory and drive:
// a drive with a root ("C:\x") or a server ("\\server\x").  "\x" (the
// root of the current drive, where any user may create folders), "C:x" and
// "x" do not.
bool isAbsolutePath(const WideString& path) noexcept;

}  // namespace tessel
