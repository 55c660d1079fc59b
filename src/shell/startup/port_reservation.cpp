#include "shell/startup/port_reservation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/startup/fatal_error.h"

namespace tw::shell {
namespace {

std::string errno_text() { return std::strerror(errno); }

std::optional<std::uint16_t> local_port(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

// A loopback TCP socket bound to `port` (0: any free one). No SO_REUSEADDR or
// SO_REUSEPORT: no other socket may share the port.
UniqueFd bound_socket(std::uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    socket.reset();
  }
  return socket;
}

constexpr int kBindAttempts = 10;

}  // namespace

ReservedPort ReservedPort::bind_loopback() {
  // The system picks a free port; a second socket then binds it by number, as
  // only a port bound by number stays bound when a backend shuts the listening
  // socket down on its way out. Should another process take the port in between,
  // the bind fails and the next free port is tried: no token has been sent yet.
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    UniqueFd probe = bound_socket(0);
    if (!probe) throw FatalError("bind ephemeral port: " + errno_text());
    auto port = local_port(probe.get());
    if (!port) throw FatalError("local addr: " + errno_text());
    probe.reset();
    if (UniqueFd socket = bound_socket(*port)) {
      if (::listen(socket.get(), SOMAXCONN) != 0) {
        throw FatalError("bind ephemeral port: " + errno_text());
      }
      return ReservedPort(std::move(socket), *port);
    }
  }
  throw FatalError("bind ephemeral port: " + errno_text());
}

void ReservedPort::listen_again() const {
  if (::listen(socket_.get(), SOMAXCONN) != 0) {
    throw std::runtime_error("listen on port " + std::to_string(port_) + ": " + errno_text());
  }
  if (local_port(socket_.get()) != port_) {
    throw std::runtime_error("the socket lost port " + std::to_string(port_));
  }
}

}  // namespace tw::shell
