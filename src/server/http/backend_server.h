#pragma once
// The HTTP face of the service: the guard, who calls (by token), the /api/
// routes and, in web mode, the five page files.

#include <string>

#include "server/http/authenticator.h"
#include "server/http/gated_server.h"
#include "server/http/request_guard.h"
#include "server/http/router.h"

namespace tw {

class BackendServer {
 public:
  static constexpr size_t kDefaultMaxBody = 16 * 1024 * 1024;

  // `router` answers under /api/; `token` is the per-run token (empty: none
  // required) and `people` who else may call with a token of their own.
  BackendServer(Router router, std::string token, size_t max_body = kDefaultMaxBody,
                PeopleLookup people = {});

  // Binds 127.0.0.1:port (0 = any free port); returns the port, or -1.
  int bind(int port) { return bind("127.0.0.1", port); }
  // Binds address:port; a non-loopback address only with a token (see bind_policy.h).
  int bind(const std::string& address, int port);
  // Serves on an inherited listening loopback socket instead; returns its port,
  // or -1 when it is not one.
  int adopt(int socket);
  // Serves until stop(); false when serving failed.
  bool run();
  void stop();

 private:
  void install_handlers();
  void serve_page(const httplib::Request& req, httplib::Response& res);

  // The server's workers read the router and the guard until the server is
  // destroyed, so both are declared first and outlive it.
  Router router_;
  GuardSettings guard_;
  Authenticator authenticator_;
  GatedServer server_;
};

}  // namespace tw
