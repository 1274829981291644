// Writing a Request as the CIM-XML document a client sends: the inverse of
// the decoder, used by clients of the codec and to check the decoder.
#pragma once

#include <string>

#include "cimxml/message.h"

namespace tessel::cimxml {

// The XML document of `request` (with the XML declaration).
std::string encodeRequest(const Request& request);

}  // namespace tessel::cimxml
