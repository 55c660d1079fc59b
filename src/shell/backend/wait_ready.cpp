#include "shell/backend/wait_ready.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "shell/platform/linux/unique_fd.h"

namespace tw::shell {
namespace {

bool port_accepts(std::uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

bool wait_ready(std::uint16_t port, ReadyProbe probe) {
  for (int remaining = probe.attempts; remaining > 0; --remaining) {
    if (port_accepts(port)) return true;
    std::this_thread::sleep_for(probe.interval);
  }
  return false;
}

}  // namespace tw::shell
