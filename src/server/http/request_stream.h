#pragma once
// What httplib reads one request from and writes its reply to: the request comes
// whole from memory (the gate has already read it off the socket), so a worker
// never waits on a slow or silent client; the reply goes to the socket, each write
// waiting at most the write timeout.

#include <httplib.h>

#include <chrono>
#include <string_view>

namespace tw {

class RequestStream : public httplib::Stream {
 public:
  RequestStream(int socket, std::string_view request, std::chrono::milliseconds write_timeout);

  bool is_readable() const override;
  bool is_writable() const override;
  // Past the request's last byte: 0, as at the end of a connection.
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  int socket_;
  std::string_view request_;
  size_t position_ = 0;
  std::chrono::milliseconds write_timeout_;
};

}  // namespace tw
