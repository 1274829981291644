// Connections' sockets through /proc/self/fd, getsockname and getpeername,
// and TCP_INFO for the time since data last came in.
#include "cimhost/serve/connection_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace tessel::cimhost {

namespace {

// The numeric address and port of `address`; nothing for other families.
std::optional<std::pair<std::string, int>> addressOf(const sockaddr_storage& address) {
  // The buffer of INET6_ADDRSTRLEN bytes also holds any dotted IPv4 text, and the port is turned
  // from network to host byte order, so a peer on port 5988 yields 5988.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::make_pair(std::string(text), static_cast<int>(ntohs(v4->sin_port)));
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::make_pair(std::string(text), static_cast<int>(ntohs(v6->sin6_port)));
  }
  return std::nullopt;
}

// True only when `end` was decoded and both port and text match exactly; no address is normalised,
// so the given texts must be in the numeric form inet_ntop writes.
bool sameEnd(const std::optional<std::pair<std::string, int>>& end, const std::string& address,
             int port) {
  return end && end->second == port && end->first == address;
}

}  // namespace

std::optional<int> connectionSocket(const ConnectionAddresses& addresses) {
  // A negative port is the unset value of ConnectionAddresses, so no search is made.
  if (addresses.localPort < 0 || addresses.remotePort < 0) return std::nullopt;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return std::nullopt;
  std::optional<int> found;
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // Skips names that are not wholly a non-negative decimal number, such as "." and "..".
    if (end == entry->d_name || *end != '\0' || number < 0) continue;
    const int fd = static_cast<int>(number);
    // The directory stream's own descriptor appears in the listing too.
    if (fd == dirfd(directory)) continue;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    // getsockname fails for descriptors that are not sockets and getpeername for sockets with no
    // peer, such as a listening one, so only connected sockets reach the comparison.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) {
      continue;
    }
    // The first descriptor whose two ends both match is taken; the directory is closed after the
    // loop on every path.
    if (sameEnd(addressOf(local), addresses.localAddress, addresses.localPort) &&
        sameEnd(addressOf(remote), addresses.remoteAddress, addresses.remotePort)) {
      found = fd;
      break;
    }
  }
  closedir(directory);
  return found;
}

std::optional<std::chrono::milliseconds> quietFor(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  // tcpi_last_data_recv counts milliseconds since data last arrived; nothing when the option
  // cannot be read for this descriptor.
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

}  // namespace tessel::cimhost
