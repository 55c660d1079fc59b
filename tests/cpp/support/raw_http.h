#pragma once
// Sends bytes exactly as given (no client-side normalizing) and returns the reply.

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tw::test {

struct RawReply {
  int status = 0;
  std::string body;
};

inline RawReply raw_http(int port, const std::string& request) {
  RawReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Read until the reply is complete: the server may keep the connection open.
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    all.append(buf, static_cast<size_t>(n));
    auto end = all.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    auto at = all.find("Content-Length: ");
    if (at == std::string::npos || at > end) break;
    if (all.size() >= end + 4 + std::stoul(all.substr(at + 16))) break;
  }
  ::close(fd);
  if (all.size() > 12) reply.status = std::stoi(all.substr(9, 3));
  auto split = all.find("\r\n\r\n");
  if (split != std::string::npos) reply.body = all.substr(split + 4);
  return reply;
}

}  // namespace tw::test
