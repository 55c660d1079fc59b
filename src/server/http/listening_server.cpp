/*
 * Lets the server take over a listening socket opened elsewhere and stop without closing it. adopt
 * checks that the socket is a listening IPv4 loopback socket, records it in adopted_ and hands it
 * to httplib through svr_sock_. stop_serving then clears svr_sock_ and wakes the blocked accept
 * loop with a throwaway loopback connection instead of shutting the socket down.
 */
#include "server/http/listening_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace tw {
namespace {

bool is_listening(int socket) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening;
}

std::optional<sockaddr_in> loopback_address(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET || (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
    return std::nullopt;
  }
  return address;
}

}  // namespace

int ListeningServer::adopt(int socket) {
  auto address = loopback_address(socket);
  if (!address || !is_listening(socket)) return -1;
  adopted_ = socket;
  svr_sock_ = socket;
  return ntohs(address->sin_port);
}

void ListeningServer::stop_serving() {
  if (adopted_ < 0) {
    stop();
    return;
  }
  if (svr_sock_.exchange(INVALID_SOCKET) == INVALID_SOCKET) return;
  // Wakes the accept loop with a connection of our own; it then sees that it is
  // to end. The shell's socket keeps listening.
  auto address = loopback_address(adopted_);
  const int waker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (address && waker >= 0) {
    (void)::connect(waker, reinterpret_cast<sockaddr*>(&*address), sizeof *address);
  }
  if (waker >= 0) ::close(waker);
}

}  // namespace tw
