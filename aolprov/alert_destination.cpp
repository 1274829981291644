/*
 * Converts the alert destination between the agent's address and port and the single
 * "<address>:<port>" text that WMI shows. Parsing rejects any port text that is not all digits or
 * does not fit in 16 bits.
 */
#include "aolprov/alert_destination.h"

#include <string>

#include "common/text_conversion.h"

namespace tessel::aolprov {

WideString formatDestination(const WideString& address, USHORT port) {
  // An address of "host" with port 80 gives "host:80".
  return address + WIDE(":") + utf8ToWide(std::to_string(port));
}

std::optional<AlertDestination> parseDestination(const WideString& text) {
  const std::vector<std::string> tokens = splitKeepDelimiters(wideToUtf8(text), ":");
  if (tokens.size() < 3) return std::nullopt;
  const std::string& portText = tokens[2];
  // The five-digit limit keeps the loop below 100000, so it cannot overflow before the 0xFFFF
  // test.
  if (portText.empty() || portText.size() > 5) return std::nullopt;
  unsigned long port = 0;
  for (const char c : portText) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  // "host:65536" is rejected here, while "host:00080" gives port 80 because leading zeros are
  // accepted.
  if (port > 0xFFFF) return std::nullopt;
  return AlertDestination{utf8ToWide(tokens[0]), static_cast<USHORT>(port)};
}

}  // namespace tessel::aolprov
