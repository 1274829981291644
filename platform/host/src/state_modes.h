// The modes of what the layer keeps in the machine's state directory:
// directories 0755 and files 0644 whatever the process's umask, so that the
// machine's users can read its state and only its administrator can change
// it.  Private to the layer.
#pragma once

#include <filesystem>

namespace tessel::host {

// Creates `directory` and its missing parents with mode 0755; false (errno
// set) when one cannot be made.
bool makeStateDirectories(const std::filesystem::path& directory);

// Gives the database `path` and its write-ahead log and shared-memory files
// mode 0644, or 0444 where the owner has taken write away (those that exist
// and belong to this process's user).
void setDatabaseFileModes(const std::filesystem::path& path);

}  // namespace tessel::host
