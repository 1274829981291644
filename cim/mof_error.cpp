// MOF errors as text, and the syntax check on its own.
#include "cim/mof_error.h"

#include <variant>

#include "cim/internal/mof_parser.h"

namespace tessel::cim {

std::string MofError::text() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + message;
}

std::optional<MofError> mofSyntaxError(std::string_view source, std::string_view fileName) {
  const auto parsed = parseMof(source);
  const auto* error = std::get_if<MofSyntaxError>(&parsed);
  if (error == nullptr) return std::nullopt;
  return MofError{std::string(fileName), error->where.line, error->where.column, error->message};
}

}  // namespace tessel::cim
