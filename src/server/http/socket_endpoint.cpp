/*
 * Turns a socket's peer or local address into a text IP and a host-order port. Both public
 * functions pass the matching socket call to one template, which fills a sockaddr_storage and
 * hands it to a converter for the IPv4 or IPv6 form. A failed call or any other family gives an
 * empty endpoint.
 */
#include "server/http/socket_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tw {
namespace {

SocketEndpoint endpoint_of(const sockaddr_storage& address) {
  // INET6_ADDRSTRLEN fits the longest IPv6 text, so one buffer serves either family.
  char text[INET6_ADDRSTRLEN] = {0};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return {text, ntohs(v4.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return {text, ntohs(v6.sin6_port)};
  }
  // Other families, such as Unix sockets, yield an empty ip and port 0.
  return {};
}

template <typename GetName>
SocketEndpoint endpoint(int socket, GetName get_name) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (get_name(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return endpoint_of(address);
}

}  // namespace

SocketEndpoint peer_endpoint(int socket) { return endpoint(socket, ::getpeername); }
SocketEndpoint local_endpoint(int socket) { return endpoint(socket, ::getsockname); }

}  // namespace tw
