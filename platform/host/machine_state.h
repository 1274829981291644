// The host layer's own functions, which the platform does not have: where
// the machine's state lives (registry hive, event log, the drives other
// than Z:), as Wine keeps its machine in WINEPREFIX, and the mapping
// between Windows-style and host paths.  Host-only code (the layer itself,
// the command-line host, host-only tests) includes this header; the
// system's code never does, and platform/platform.h does not pull it in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessel::host {

// The state directory: the one chosen with setMachineStateDirectory, else
// $TESSEL_PREFIX when set and not empty, else $XDG_DATA_HOME/tessel, else
// ~/.local/share/tessel.  Created on first use.  Read anew on every call,
// so that each test case can point $TESSEL_PREFIX at a directory of its own.
std::filesystem::path machineStateDirectory();

// Chooses `directory` (made absolute against the current directory) as the
// state directory of this process from now on; an empty path returns to the
// default above.  The environment stays untouched.
void setMachineStateDirectory(const std::filesystem::path& directory);

// The Windows-style form of the host path `path` (made absolute): Z:\...,
// in the ANSI code page.
std::string windowsPathOf(const std::filesystem::path& path);

// The host path of the Windows-style path `ansiPath` (see above), given in
// the ANSI code page; a path without a drive stays relative.
std::filesystem::path hostPathOf(std::string_view ansiPath);

// The registry hive's file: registry.reg in the state directory.
std::filesystem::path registryHiveFile();

// Why the registry hive cannot be used, as a phrase about the file: "is
// damaged at line 12: a quoted text is not closed", or "cannot be read: "
// and the system's reason; empty when it reads (or does not exist yet).
// Reads it under its shared lock.
std::string registryHiveProblem();

// One read-modify-write of the registry over many calls: while it lives,
// this process holds the hive's exclusive lock, every registry call of the
// process works on the hive read once at its start, and commit() writes
// their changes as one replacement of the file.  Without commit() they are
// dropped and the file stays as it was.  Other processes' registry calls
// wait meanwhile, so the calls in between must not wait for another
// process (nor for a module with its own copy of this layer) that uses
// the registry.  One at a time per process.
class RegistryUpdate {
 public:
  // Takes the lock and reads the hive; raises std::runtime_error naming
  // the file and the cause when it cannot, or when the hive is damaged.
  RegistryUpdate();
  ~RegistryUpdate();
  RegistryUpdate(const RegistryUpdate&) = delete;
  RegistryUpdate& operator=(const RegistryUpdate&) = delete;

  // Writes the changes and gives up the lock; raises std::runtime_error
  // naming the file and the cause when they could not be written (then
  // nothing changed).
  void commit();
};

}  // namespace tessel::host
