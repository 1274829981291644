// Drives the CIM-XML request decoder with arbitrary bytes.  A refusal is
// expected; a crash, an out-of-bounds read, unbounded work, or a request
// that does not come back through the encoder is not: whatever the decoder
// accepts, the encoder writes, and that text decodes to an equal request
// (and writes the same text again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "cimxml/request_decoder.h"
#include "cimxml/request_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessel::cimxml;
  const auto first = decodeRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto* request = std::get_if<Request>(&first);
  if (request == nullptr) return 0;
  const std::string text = encodeRequest(*request);
  const auto second = decodeRequest(text);
  const auto* again = std::get_if<Request>(&second);
  if (again == nullptr || !(*again == *request) || encodeRequest(*again) != text) std::abort();
  return 0;
}
