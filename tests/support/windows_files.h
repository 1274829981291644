// Files of the machine's Windows-style paths for tests: C:\windows and the
// rest of drive C: are the Wine prefix's on Windows and folders of the
// machine state on the host.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"
#ifndef _WIN32
#include "platform/host/machine_state.h"
#endif

namespace tessel::test {

// The file-system path of the Windows-style path `windowsPath` (ANSI).
inline std::filesystem::path fileSystemPathOf(const std::string& windowsPath) {
#ifdef _WIN32
  return std::filesystem::path(windowsPath);
#else
  return tessel::host::hostPathOf(windowsPath);
#endif
}

// The Windows form of a path of this machine (ANSI), as the registry holds
// it.
inline std::string windowsFormOf(const std::filesystem::path& path) {
#ifdef _WIN32
  // The build's own paths are Unix paths, on drive Z: under Wine; others
  // are given to the ANSI functions in the ANSI code page.
  const std::wstring wide = path.wstring();
  std::string text(wide.size() * 2 + 1, '\0');
  text.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(),
                          static_cast<int>(text.size()), nullptr, nullptr)));
  if (text.empty() || text[0] != '/') return text;
  std::string windows = "Z:";
  for (const char c : text) windows += c == '/' ? '\\' : c;
  return windows;
#else
  return tessel::host::windowsPathOf(path);
#endif
}

// The Windows directory, as GetWindowsDirectoryA names it.
inline std::string windowsDirectory() {
  char buffer[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
  return std::string(buffer, length < MAX_PATH ? length : 0);
}

// A library file name as the build writes it: name.dll on Windows, name.so
// on the host.
inline std::string moduleFileName(const std::string& name) {
#ifdef _WIN32
  return name + ".dll";
#else
  return name + ".so";
#endif
}

}  // namespace tessel::test
