#pragma once
// An httplib server on a free loopback port, run on its own thread for one test.

#include <httplib.h>

#include <string>
#include <thread>

namespace tw::test {

class HttpTestServer {
 public:
  // Without it each reply waits for the client's delayed ACK, 40 ms a request.
  HttpTestServer() { server_.set_tcp_nodelay(true); }

  httplib::Server& server() { return server_; }

  // Call after registering handlers.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HttpTestServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tw::test
