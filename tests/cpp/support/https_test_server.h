#pragma once
// An HTTPS server on a free loopback port with a certificate for 127.0.0.1 issued
// by a test certificate authority, made for this run by
// tests/support/make-test-certificates.

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/command.h"
#include "support/test_paths.h"

namespace tw::test {

struct TestCertificates {
  std::filesystem::path ca, certificate, key;

  explicit TestCertificates(const std::filesystem::path& folder)
      : ca(folder / "ca.pem"), certificate(folder / "server.pem"), key(folder / "server.key") {
    run_command(tw::test::source_tree().string() + "/tests/support/make-test-certificates '" +
                folder.string() + "'");
  }
};

class HttpsTestServer {
 public:
  explicit HttpsTestServer(const TestCertificates& certificates)
      : server_(certificates.certificate.c_str(), certificates.key.c_str()) {}
  ~HttpsTestServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::SSLServer& server() { return server_; }

  // Call after registering handlers.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tw::test
