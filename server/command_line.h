// The servers' command line: one switch character (any character: normally
// a minus sign or a slash) and then "regserver", "unregserver" or
// "embedding" in any letter case, compared whole.
#pragma once

#include <string>

namespace tessel::server {

enum class ServerCommand { Serve, Register, Unregister, Nothing };

// What the command line `commandLine` (without the program's name, as the
// platform hands it to WinMain; null counts as empty) asks for: an empty
// one serves, as the embedding switch does; anything unrecognised, leading
// blanks or further arguments included, does nothing.
ServerCommand parseCommandLine(const char* commandLine) noexcept;

}  // namespace tessel::server
