// The two ways a command of the command-line host fails: the command line
// itself is wrong (usage), or the request cannot be carried out (an unknown
// class, a value that does not convert, a status from the object manager).
// Either is reported as one line on standard error; nothing has changed by
// then.
#pragma once

#include <stdexcept>
#include <string>

namespace tessel::cimhost {

// The command line cannot be understood: exit code 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// The request was understood but cannot be carried out: exit code 1.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace tessel::cimhost
