// For the tests that start a built program: its path as the Windows build
// sees it, running it to its end, and reading back what it registered.
#pragma once

#include <cstdlib>
#include <string>

#include "common/unique_resource.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace tessel::test {

// `buildPath` (a path of the build tree) in Windows form: the build tree
// lies on drive Z: under Wine.
inline std::string windowsPathOf(const std::string& buildPath) {
  std::string path = "Z:";
  for (const char c : buildPath) path += c == '/' ? '\\' : c;
  return path;
}

// Runs `commandLine` (the program quoted first), waits for it and returns
// its exit code; -1 when it could not be started or did not exit.
inline int runCommandLine(std::string commandLine) {
#ifdef _WIN32
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  const int status = std::system(commandLine.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Runs the built program `buildPath` with `argument`; its exit code.
inline int runProgram(const std::string& buildPath, const std::string& argument) {
#ifdef _WIN32
  return runCommandLine("\"" + windowsPathOf(buildPath) + "\" " + argument);
#else
  return runCommandLine("'" + buildPath + "' " + argument);
#endif
}

// The text value `name` (null: the default value) of `key` under `root`;
// "(no key)" or "(no value)" when it is not there.
inline std::string registryText(HKEY root, const std::string& key, const char* name) {
  UniqueHkey handle;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS) {
    return "(no key)";
  }
  char buffer[MAX_PATH] = {};
  DWORD size = sizeof buffer - 1;
  if (RegQueryValueExA(handle.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS) {
    return "(no value)";
  }
  return buffer;
}

}  // namespace tessel::test
