// Stand-in for the platform's MOF compiler, for installation tests under
// Wine (whose own mofcomp compiles nothing): it reads each MOF file named
// on its command line, checks its syntax with the object manager's MOF parser, and
// journals the call to mofcomp.journal in the Windows directory's
// "standins" folder: the file, and "ok" or the first syntax error.  Exit
// code 0 when every file parsed, 1 otherwise, as a failed compile ends.
#include <string>

#include "cim/mof_error.h"
#include "common/file_text.h"
#include "standins/common/standin_support.h"

int main(int argc, char** argv) {
  int exitCode = argc > 1 ? 0 : 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.empty() || argument[0] == '-' || argument[0] == '/') continue;  // switches
    std::string outcome = "ok";
    std::string text;
    std::string reason;
    if (!tessel::readFile(argument, &text, &reason)) {
      outcome = "cannot open";
    } else if (const auto error = tessel::cim::mofSyntaxError(text, argument)) {
      outcome = "line " + std::to_string(error->line) + ": " + error->message;
    }
    if (outcome != "ok") exitCode = 1;
    tessel::standin::appendJournal("mofcomp",
                                   {{"call", "mofcomp"}, {"file", argument}, {"result", outcome}});
  }
  return exitCode;
}
