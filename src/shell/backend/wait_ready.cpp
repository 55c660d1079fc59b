/*
 * Probes the backend's port on loopback until it answers HTTP. Each attempt opens a fresh
 * connection. answers_http sends a bare HEAD request and waits up to the interval for a reply that
 * starts with "HTTP/".
 */
#include "shell/backend/wait_ready.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "shell/platform/linux/unique_fd.h"

namespace tw::shell {
namespace {

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A failed socket() is returned as an empty descriptor, which the caller treats like a failed
  // connect.
  if (!socket) return socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    socket.reset();
  }
  return socket;
}

bool answers_http(const UniqueFd& socket, std::uint16_t port, std::chrono::milliseconds patience) {
  const std::string request =
      "HEAD / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  pollfd readable{socket.get(), POLLIN, 0};
  // poll returns 1 only when the socket became readable. A timeout (0) or an error (-1) fails this
  // attempt.
  if (::poll(&readable, 1, static_cast<int>(patience.count())) != 1) return false;
  char head[5];
  // MSG_WAITALL waits for all five bytes, so a reply split across packets still matches.
  return ::recv(socket.get(), head, sizeof head, MSG_WAITALL) == sizeof head &&
         std::string_view(head, sizeof head) == "HTTP/";
}

}  // namespace

bool wait_ready(std::uint16_t port, ReadyProbe probe) {
  for (int remaining = probe.attempts; remaining > 0; --remaining) {
    if (UniqueFd socket = connect_to(port)) {
      // There is no sleep after a connected probe; it has already waited in poll for up to
      // interval.
      if (answers_http(socket, port, probe.interval)) return true;
    } else {
      std::this_thread::sleep_for(probe.interval);
    }
  }
  return false;
}

}  // namespace tw::shell
