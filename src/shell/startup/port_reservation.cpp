#include "shell/startup/port_reservation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/platform/linux/unique_fd.h"
#include "shell/startup/fatal_error.h"

namespace tw::shell {
namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::uint16_t reserve_loopback_port() {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) throw FatalError("bind ephemeral port: " + errno_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 1) != 0) {
    throw FatalError("bind ephemeral port: " + errno_text());
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw FatalError("local addr: " + errno_text());
  }
  return ntohs(address.sin_port);
}

}  // namespace tw::shell
