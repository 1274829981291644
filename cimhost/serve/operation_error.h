// The failure of one CIM operation: the CIM status code (CIM_ERR_*) and the
// description that the response's ERROR element carries.
#pragma once

#include <stdexcept>
#include <string>

namespace tessel::cimhost {

class OperationError : public std::runtime_error {
 public:
  OperationError(int code, const std::string& description)
      : std::runtime_error(description), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

}  // namespace tessel::cimhost
