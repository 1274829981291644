#include "platform/host/machine_state.h"

#include <cstdlib>
#include <system_error>

namespace tessel::host {

namespace {
const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}
}  // namespace

std::filesystem::path machineStateDirectory() {
  std::filesystem::path dir;
  if (const char* prefix = nonEmptyEnv("TESSEL_PREFIX")) {
    dir = prefix;
  } else if (const char* data = nonEmptyEnv("XDG_DATA_HOME")) {
    dir = std::filesystem::path(data) / "tessel";
  } else if (const char* home = nonEmptyEnv("HOME")) {
    dir = std::filesystem::path(home) / ".local" / "share" / "tessel";
  } else {
    dir = std::filesystem::temp_directory_path() / "tessel";
  }
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

}  // namespace tessel::host
