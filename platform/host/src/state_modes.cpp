// Directory and file modes of the machine state, set with POSIX calls.
#include "platform/host/src/state_modes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessel::host {

bool makeStateDirectories(const std::filesystem::path& directory) {
  std::filesystem::path partial;
  for (const std::filesystem::path& element : directory) {
    partial /= element;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0755) == 0) {
      // mkdir applied the umask; the mode is set outright.
      if (::chmod(partial.c_str(), 0755) != 0) return false;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

void setDatabaseFileModes(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path;
    file += suffix;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || status.st_uid != ::geteuid()) continue;
    const mode_t mode = (status.st_mode & S_IWUSR) | 0444;
    if ((status.st_mode & 07777) != mode) ::chmod(file.c_str(), mode);
  }
}

}  // namespace tessel::host
