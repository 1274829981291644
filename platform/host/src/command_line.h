// The command line of a host program as the platform would hand it over.
#pragma once

#include <string>

namespace tessel::host {

// The command line that WinMain would receive for the arguments `argv[1]`
// to `argv[argc - 1]`: joined by single blanks, an empty argument or one
// with blanks or quotes quoted as the platform's command-line rules read it
// back (backslashes before a quote doubled, the quote escaped).
std::string commandLineOf(int argc, const char* const* argv);

}  // namespace tessel::host
