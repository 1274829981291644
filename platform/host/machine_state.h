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

}  // namespace tessel::host
