// Reading one CIM-XML operation request (a CIM element with one MESSAGE of
// one SIMPLEREQ) into a Request.  The decoder checks the document's shape
// against the elements it knows and keeps what the operations need; what a
// request may carry but no operation reads (qualifiers of a sent instance,
// the description of an object) is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "cimxml/message.h"

namespace tessel::cimxml {

// Why a request was refused, in the terms of the protocol's CIMError header.
struct DecodeError {
  enum class Kind {
    kNotWellFormed,       // not XML at all: "request-not-well-formed"
    kNotValid,            // XML, but not a request we read: "request-not-valid"
    kUnsupportedVersion,  // CIMVERSION or PROTOCOLVERSION other than 2.x / 1.x
    kMultipleRequests,    // MULTIREQ: "multiple-requests-unsupported"
  };
  Kind kind;
  std::string message;
};

// The deepest nesting of references inside key bindings that a request may
// carry; deeper ones are refused as not valid, so decoding stays bounded.
inline constexpr std::size_t kMaxReferenceDepth = 8;

// The request in `body`, or why it was refused.
std::variant<Request, DecodeError> decodeRequest(std::string_view body);

}  // namespace tessel::cimxml
