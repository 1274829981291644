// The commands of the command-line host and what they share: the parsed
// command line, the session on the machine's state, and the output that is
// printed once every delivery has finished.
#pragma once

#include <string>

#include "cimhost/arguments.h"
#include "cimhost/host_session.h"
#include "cimhost/output.h"

namespace tessel::cimhost {

// What a command running in the hosted session works with.
struct CommandContext {
  const Invocation& invocation;
  HostSession& session;
  std::string& output;              // printed after the servers have ended
  std::string* warnings = nullptr;  // lines for standard error; none when null

  // Adds the line `text` to the warnings, printed as "cimhost: warning: ...".
  void warn(const std::string& text) const;

  // Appends `listing` as a table, or as a JSON array with --json.
  void show(const Listing& listing) const;
  // Appends `record` as a two-column table, or as a JSON object.
  void show(const Record& record) const;
  // Appends a line that reports what was done; with --json, `record` as a
  // JSON object instead.
  void report(const std::string& line, const Record& record) const;
};

// Appends `listing` to `output` as a table, or as a JSON array when `json`.
void appendListing(std::string& output, bool json, const Listing& listing);
// Appends `line` to `output`, or `record` as a JSON object when `json`.
void appendReport(std::string& output, bool json, const std::string& line, const Record& record);

// Runs the command line `argv` and returns the exit code: 0 on success, 1
// when the request could not be carried out, 2 for a command line that is
// not understood.  Output goes to `out`, the one line of a failure to `err`.
int runCommandLine(int argc, const char* const* argv, std::string& out, std::string& err);

}  // namespace tessel::cimhost
