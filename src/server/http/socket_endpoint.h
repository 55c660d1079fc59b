#pragma once
// The two ends of a connected socket, as text.

#include <string>

namespace tw {

struct SocketEndpoint {
  std::string ip;  // empty when the socket has no address
  int port = 0;
};

SocketEndpoint peer_endpoint(int socket);
SocketEndpoint local_endpoint(int socket);

}  // namespace tw
