// The command-line host: runs one command and prints its output, or the
// one line of its failure on standard error.
#include <csignal>
#include <cstdio>
#include <string>

#include "cimhost/commands.h"

int main(int argc, char** argv) {
  // A write beyond the file-size limit fails with EFBIG, which the store
  // reports, instead of ending the process in the middle of a command.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string out;
  std::string err;
  const int code = tessel::cimhost::runCommandLine(argc, argv, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return code;
}
