// Creating state directories and setting file modes with POSIX calls.
#include "cimhost/state_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cimhost/command_error.h"

namespace tessel::cimhost {

namespace fs = std::filesystem;

void createStateDirectories(const fs::path& directory) {
  fs::path partial;
  for (const fs::path& element : directory) {
    partial /= element;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0755) == 0) {
      // mkdir applied the umask; the mode is set outright.
      if (::chmod(partial.c_str(), 0755) != 0) {
        throw CommandError("cannot set the mode of " + partial.string() + ": " +
                           std::strerror(errno));
      }
    } else if (errno != EEXIST) {
      throw CommandError("cannot create " + partial.string() + ": " + std::strerror(errno));
    }
  }
}

void setStateFileModes(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = path;
    file += suffix;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || status.st_uid != ::geteuid()) continue;
    // Readable by everyone, writable by the owner alone if at all: an
    // owner's read-only file stays read-only.
    const mode_t mode = (status.st_mode & S_IWUSR) | 0444;
    if ((status.st_mode & 07777) != mode) ::chmod(file.c_str(), mode);
  }
}

bool isWritableDirectory(const fs::path& directory) {
  return ::access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace tessel::cimhost
