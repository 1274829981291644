// The host's start of a program whose entry routine is WinMain, in the
// manner of the platform's start-up code: the command line after the
// program's name, the program's module and the default show state.
#include <string>

#include "platform/host/entry.h"
#include "platform/host/src/command_line.h"

namespace {
constexpr int kShowDefault = 10;  // SW_SHOWDEFAULT
}  // namespace

int main(int argc, char** argv) {
  std::string line = tessel::host::commandLineOf(argc, argv);
  return WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), kShowDefault);
}
