// The socket of a connection the endpoint serves, found by its two
// addresses (the HTTP library hands requests without their socket), and
// how long it has received nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tessel::cimhost {

struct ConnectionAddresses {
  std::string localAddress;
  int localPort = -1;
  std::string remoteAddress;
  int remotePort = -1;
};

// The descriptor of this process's connected socket with these addresses;
// nothing when there is none (or the addresses are not known).
std::optional<int> connectionSocket(const ConnectionAddresses& addresses);

// How long the connection has received no data.
std::optional<std::chrono::milliseconds> quietFor(int socket);

}  // namespace tessel::cimhost
