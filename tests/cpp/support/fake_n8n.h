#pragma once
// An in-process stand-in for n8n's public API, with the answers a test sets.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace tw::test {

class FakeN8n {
 public:
  static constexpr const char* kKey = "n8n-key";

  FakeN8n() {
    auto& s = server_.server();
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.method + " " + req.target);
      // As n8n: the editor page and public settings need no key.
      if (req.path.starts_with("/api/") && req.get_header_value("X-N8N-API-KEY") != kKey) {
        res.status = 401;
        res.set_content(R"({"message":"unauthorized"})", "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  httplib::Server& server() { return server_.server(); }
  void start() { server_.start(); }
  std::string url() const { return server_.url(); }

  // What reached it, "METHOD target" each, in order; its server threads add to it.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  HttpTestServer server_;
};

}  // namespace tw::test
