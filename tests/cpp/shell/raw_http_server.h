/*
 * Provides a test-only HTTP server on a kernel-chosen loopback port that records each raw request
 * head. One background thread accepts connections one at a time, reads up to the blank line,
 * stores the text under a mutex and sends a fixed reply. Destroying the server shuts the listener
 * down so the thread's `accept4` fails and the loop ends.
 */
#pragma once
// A loopback HTTP server that keeps each request exactly as it arrived (httplib
// would refuse a lower-case method before any handler sees it) and answers 200.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/linux/unique_fd.h"

namespace tw::shell::test {

class RawHttpServer {
 public:
  // `sin_port` stays zero from the value-initialised address, so the kernel picks a free port;
  // `getsockname` then reads it back.
  RawHttpServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 8);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts only after `port_` is known, so `port()` is valid as soon as the
    // constructor returns.
    thread_ = std::jthread([this] { serve(); });
  }
  // `thread_` is declared last and so is destroyed first: the `jthread` joins the serving loop
  // before `listener_` closes.
  ~RawHttpServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes accept()
  }

  std::uint16_t port() const { return port_; }
  // Returns a copy taken under the lock, since the serving thread may be appending.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) return;
      std::string request;
      char buffer[4096];
      // Reading stops at the end of the headers; any body is not read or recorded.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::recv(peer.get(), buffer, sizeof buffer, 0);
        // A closed or failed connection ends the read, and whatever arrived so far is still
        // recorded.
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      // A fixed 200 with `Connection: close`; the peer's descriptor closes when `peer` goes out of
      // scope at the end of the iteration.
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      ::send(peer.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }

  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

}  // namespace tw::shell::test
