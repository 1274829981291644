#include "platform/host/machine_state.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace tessel::host {

namespace {

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

// The directory chosen with setMachineStateDirectory; empty for the default.
struct ChosenDirectory {
  std::mutex lock;
  std::filesystem::path path;
};

ChosenDirectory& chosen() {
  static ChosenDirectory* const instance = new ChosenDirectory;  // used until exit
  return *instance;
}

// The state directory when none was chosen.
std::filesystem::path defaultDirectory() {
  if (const char* prefix = nonEmptyEnv("TESSEL_PREFIX")) return prefix;
  if (const char* data = nonEmptyEnv("XDG_DATA_HOME"))
    return std::filesystem::path(data) / "tessel";
  if (const char* home = nonEmptyEnv("HOME")) {
    return std::filesystem::path(home) / ".local" / "share" / "tessel";
  }
  return std::filesystem::temp_directory_path() / "tessel";
}

}  // namespace

std::filesystem::path machineStateDirectory() {
  std::filesystem::path dir;
  {
    ChosenDirectory& choice = chosen();
    const std::lock_guard guard(choice.lock);
    dir = choice.path;
  }
  if (dir.empty()) dir = defaultDirectory();
  std::error_code ignored;
  if (std::filesystem::create_directories(dir, ignored)) {
    // The machine's state is readable by its users whatever the umask of
    // the process that made the directory.
    using std::filesystem::perms;
    std::filesystem::permissions(dir,
                                 perms::owner_all | perms::group_read | perms::group_exec |
                                     perms::others_read | perms::others_exec,
                                 ignored);
  }
  return dir;
}

void setMachineStateDirectory(const std::filesystem::path& directory) {
  std::filesystem::path absolute = directory;
  if (!directory.empty()) {
    std::error_code error;
    absolute = std::filesystem::absolute(directory, error);
    if (error) absolute = directory;
  }
  ChosenDirectory& choice = chosen();
  const std::lock_guard guard(choice.lock);
  choice.path = std::move(absolute);
}

}  // namespace tessel::host
