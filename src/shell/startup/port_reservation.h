#pragma once
// The backend's loopback port, held for the shell's whole run: a listening socket
// on 127.0.0.1:0 that each backend inherits. The port is never free for another
// process to take (and with it the run token of the next call), and a backend
// started again after a crash finds the connections that arrived meanwhile.

#include <cstdint>

#include "shell/platform/linux/unique_fd.h"

namespace tw::shell {

class ReservedPort {
 public:
  // Throws FatalError ("bind ephemeral port: ...", "local addr: ...").
  static ReservedPort bind_loopback();

  std::uint16_t port() const { return port_; }
  // The listening socket, handed to each backend.
  int socket() const { return socket_.get(); }
  // Listens again should a backend have shut the socket down on its way out;
  // throws std::runtime_error when the socket no longer holds the port.
  void listen_again() const;

 private:
  ReservedPort(UniqueFd socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}

  UniqueFd socket_;
  std::uint16_t port_;
};

}  // namespace tw::shell
