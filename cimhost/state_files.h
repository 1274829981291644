// The modes of the files in the machine's state directory: directories
// 0755 and files 0644 whatever the caller's umask, so that the machine's
// users can read its state and only its administrator can change it.
#pragma once

#include <filesystem>

namespace tessel::cimhost {

// Creates `directory` and its missing parents with mode 0755.  Raises
// CommandError naming the directory and the cause when it cannot.
void createStateDirectories(const std::filesystem::path& directory);

// Gives the file `path` and the write-ahead log and shared-memory files of
// a database beside it mode 0644, or 0444 where the owner has taken write
// away (those that exist and belong to us).
void setStateFileModes(const std::filesystem::path& path);

// Whether this process may create files in `directory`.
bool isWritableDirectory(const std::filesystem::path& directory);

}  // namespace tessel::cimhost
