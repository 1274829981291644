// Stand-in for the platform's MOF compiler, for installation tests under
// Wine (whose own mofcomp compiles nothing): it reads each MOF file named
// on its command line, checks it with the object manager's MOF parser, and
// journals the call to mofcomp.journal in the Windows directory's
// "standins" folder: the file, and "ok" or the first syntax error.  Exit
// code 0 when every file parsed, 1 otherwise, as a failed compile ends.
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "cim/mof_parser.h"
#include "standins/common/standin_support.h"

int main(int argc, char** argv) {
  int exitCode = argc > 1 ? 0 : 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.empty() || argument[0] == '-' || argument[0] == '/') continue;  // switches
    std::string outcome = "ok";
    std::ifstream in(argument, std::ios::binary);
    if (!in) {
      outcome = "cannot open";
    } else {
      std::stringstream text;
      text << in.rdbuf();
      const auto parsed = tessel::cim::parseMof(text.str());
      if (const auto* error = std::get_if<tessel::cim::MofSyntaxError>(&parsed)) {
        outcome = "line " + std::to_string(error->where.line) + ": " + error->message;
      }
    }
    if (outcome != "ok") exitCode = 1;
    tessel::standin::appendJournal("mofcomp",
                                   {{"call", "mofcomp"}, {"file", argument}, {"result", outcome}});
  }
  return exitCode;
}
