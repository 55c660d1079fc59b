#pragma once
// Routes /api/ requests by method and path pattern, telling an unknown path (404)
// from a known path asked with the wrong method (405).

#include <httplib.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "server/people/role.h"

namespace tw {

struct ApiRequest {
  const httplib::Request& http;
  std::vector<std::string> params;  // decoded path captures
  Caller caller;                    // who asked; changes are recorded under their name

  std::string header(const char* name) const { return http.get_header_value(name); }
  std::string query(const char* name) const {
    return http.has_param(name) ? http.get_param_value(name) : std::string();
  }
  // The body as JSON; throws an invalid-input DomainError when it is not JSON.
  nlohmann::ordered_json json_body() const;
};

// A handler returns the JSON reply (status 200) or throws a DomainError, which
// becomes its status and `{error, message}` here.
using ApiHandler = std::function<nlohmann::ordered_json(const ApiRequest&)>;

// A file to save rather than JSON: its bytes, type and the name offered for it
// (letters, digits, "-", "_" and "." only: it goes into a header unquoted of anything).
struct FileReply {
  std::string content_type;
  std::string file_name;
  std::string bytes;
};
using FileHandler = std::function<FileReply(const ApiRequest&)>;

// Text in a format of its own, shown rather than saved.
struct TextReply {
  std::string content_type;
  std::string body;
};
using TextHandler = std::function<TextReply(const ApiRequest&)>;

// The least role each route needs, by its method and pattern as added.
using RouteRoles = std::map<std::pair<std::string, std::string>, Role>;

// Told of every routed request once it is answered: its route's pattern (each
// capture shown as "*"; "unmatched" for an unknown path), status and seconds.
using AnswerTimer = std::function<void(const std::string& route, int status, double seconds)>;

class Router {
 public:
  // Without `roles` every route is open to every caller; with them a route
  // left out needs an admin.
  Router() = default;
  explicit Router(RouteRoles roles) : roles_(std::move(roles)), checks_roles_(true) {}

  void add(const std::string& method, const std::string& pattern, ApiHandler handler);
  void add_file(const std::string& method, const std::string& pattern, FileHandler handler);
  void add_text(const std::string& method, const std::string& pattern, TextHandler handler);
  void time_answers(AnswerTimer timer) { timer_ = std::move(timer); }
  // Writes the reply into `res`: the handler's JSON, or a JSON error; a
  // caller whose role is below the route's gets a 403 before it runs.
  void dispatch(const httplib::Request& req, httplib::Response& res,
                const Caller& caller = {}) const;

 private:
  using Handler = std::variant<ApiHandler, FileHandler, TextHandler>;
  struct Route {
    std::string method;
    std::regex pattern;
    std::string label;
    Role least;
    Handler handler;
  };
  void add_route(const std::string& method, const std::string& pattern, Handler handler);
  Role least_role(const std::string& method, const std::string& pattern) const;
  // Points `route_label` at the label of the route the path matches, once known.
  void answer(const httplib::Request& req, httplib::Response& res, const Caller& caller,
              const std::string*& route_label) const;

  RouteRoles roles_;
  bool checks_roles_ = false;
  std::vector<Route> routes_;
  AnswerTimer timer_;
};

void write_json(httplib::Response& res, int status, const nlohmann::ordered_json& body);
// The error `{error, message}`, its message in the language the request asks for.
void write_error(const httplib::Request& req, httplib::Response& res, int status,
                 const std::string& error, const std::string& message);

}  // namespace tw
