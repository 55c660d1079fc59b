#include "server/http/backend_server.h"

#include <chrono>
#include <cstdio>

#include "common/app_identity.h"
#include "common/page_assets.h"
#include "common/page_security_policy.h"
#include "server/http/request_log.h"

namespace tw {
namespace {

ServingLimits serving_limits(size_t max_body) {
  ServingLimits limits;
  limits.gate.request.max_body_bytes = max_body;
  return limits;
}

// The service's own endpoints outside /api/, for monitoring: the router answers
// them too. The probes answer anyone, as a prober has no token.
constexpr const char* kServicePaths = "/(metrics|healthz|readyz)";
bool is_probe(const std::string& path) { return path == "/healthz" || path == "/readyz"; }

// The token header, else an "Authorization: Bearer" credential, the way
// Prometheus sends one.
std::string presented_token(const httplib::Request& req) {
  if (req.has_header(kTokenHeader)) return req.get_header_value(kTokenHeader);
  return std::string(bearer_credentials(req.get_header_value("Authorization")));
}

void log_request(const httplib::Request& req, const httplib::Response& res) {
  std::fputs(request_log_line(req.method, req.path, res.status).c_str(), stderr);
}

}  // namespace

BackendServer::BackendServer(Router router, std::string token, size_t max_body, PeopleLookup people)
    : router_(std::move(router)),
      authenticator_(token, std::move(people)),
      server_(serving_limits(max_body)) {
  guard_.token = std::move(token);
  server_.set_payload_max_length(max_body);
  // Replies go out at once, not after the client's delayed ACK (40 ms a reply).
  server_.set_tcp_nodelay(true);
  install_handlers();
}

void BackendServer::install_handlers() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Replies go over loopback only, where httplib's per-request Brotli (quality 11) costs
    // far more than it saves: 360 ms instead of 8 ms for app.js. The request object is
    // httplib's own non-const one, handed to us as const.
    auto& request = const_cast<httplib::Request&>(req);
    request.headers.erase("Accept-Encoding");
    // Nothing here is served in parts; 2,000 overlapping ranges would send a file 2,000 times.
    request.ranges.clear();
    // The facts are views: keep the header copies alive while they are checked.
    const std::string host = req.get_header_value("Host");
    const std::string origin = req.get_header_value("Origin");
    RequestFacts facts{host, origin};
    if (auto refusal = check_request(guard_, facts)) {
      write_error(req, res, refusal->status, refusal->error, refusal->message);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto api = [this](const httplib::Request& req, httplib::Response& res) {
    if (is_probe(req.path)) {
      router_.dispatch(req, res, Caller{"", Role::kViewer});
      return;
    }
    const auto caller = authenticator_.identify(presented_token(req));
    if (const auto* refusal = std::get_if<Refusal>(&caller)) {
      write_error(req, res, refusal->status, refusal->error, refusal->message);
      return;
    }
    router_.dispatch(req, res, std::get<Caller>(caller));
  };
  const char* api_pattern = "/api/.*";
  server_.Get(api_pattern, api);
  server_.Post(api_pattern, api);
  server_.Put(api_pattern, api);
  server_.Delete(api_pattern, api);
  server_.Patch(api_pattern, api);
  server_.Options(api_pattern, api);
  server_.Get(kServicePaths, api);
  server_.Get(kServicePaths, api);
  server_.Get(
      ".*", [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
  server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const std::string kind = res.status == 413   ? "payload_too_large"
                             : res.status == 404 ? "not_found"
                                                 : "http_" + std::to_string(res.status);
    const std::string message = res.status == 413   ? "The request body is too large."
                                : res.status == 404 ? "Nothing at " + req.path
                                                    : "The request could not be handled.";
    write_error(req, res, res.status, kind, message);
  });
  server_.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "Internal error.";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          message = std::string("Internal error: ") + e.what();
        } catch (...) {
        }
        write_error(req, res, 500, "internal", message);
      });
  server_.set_logger(log_request);
}

void BackendServer::serve_page(const httplib::Request& req, httplib::Response& res) {
  const PackedAsset* asset = find_page_asset(req.path);
  if (!asset) {
    write_error(req, res, 404, "not_found", "Nothing at " + req.path);
    return;
  }
  std::string body = unpack(*asset);
  res.set_header("Content-Security-Policy", page_content_security_policy(asset->path, body));
  res.set_content(std::move(body), std::string(asset->mime));
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
}

int BackendServer::bind(const std::string& address, int port) {
  int bound = port == 0 ? server_.bind_to_any_port(address)
                        : (server_.bind_to_port(address, port) ? port : -1);
  if (bound > 0) {
    server_.widen_backlog();
    guard_.port = static_cast<unsigned short>(bound);
    guard_.bind_address = address;
  }
  return bound;
}

int BackendServer::adopt(int socket) {
  const int port = server_.adopt(socket);
  if (port > 0) {
    guard_.port = static_cast<unsigned short>(port);
    guard_.bind_address = "127.0.0.1";
  }
  return port;
}

bool BackendServer::run() { return server_.listen_after_bind(); }

void BackendServer::stop() { server_.stop_serving(); }

}  // namespace tw
