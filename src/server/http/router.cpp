/*
 * Routes API requests to handlers and turns their results and errors into JSON replies. Routes are
 * tried in the order added: the raw path is matched against each pattern, then the method is
 * compared, the caller's role checked, and the handler's reply written as JSON, a file or text.
 * DomainError and JSON exceptions become error replies. dispatch wraps this to time each answer
 * and reports it to the timer under the matched route's label.
 */
#include "server/http/router.h"

#include <chrono>

#include "common/http_client.h"
#include "common/untrusted_json.h"
#include "server/http/error_status.h"
#include "server/http/error_texts.h"

namespace tw {

nlohmann::ordered_json ApiRequest::json_body() const {
  // An empty body reads as {}, so handlers can look up optional fields without treating a missing
  // body apart.
  if (http.body.empty()) return nlohmann::ordered_json::object();
  nlohmann::ordered_json body;
  try {
    body = parse_untrusted_json(http.body);
  } catch (const JsonTooDeep& e) {
    throw invalid_input(std::string("The request body is refused: ") + e.what() + ".");
  }
  // A discarded value marks text that did not parse; it becomes an invalid-input error, like a
  // body that is too deep.
  if (body.is_discarded()) throw invalid_input("The request body is not valid JSON.");
  return body;
}

namespace {

const std::string kUnmatched = "unmatched";

// "/api/workflows/([^/]+)" as "/api/workflows/*".
std::string label_of(const std::string& pattern) {
  std::string label;
  int depth = 0;
  for (char c : pattern) {
    if (c == '(' && depth++ == 0) label += '*';
    if (depth == 0) label += c;
    if (c == ')') --depth;
  }
  return label;
}

std::string with_article(const std::string& role) {
  return (role == "viewer" ? "A " : "An ") + role;
}

std::string refusal_of(Role have, Role needed) {
  return with_article(role_name(have)) + " may not do this: it needs the " + role_name(needed) +
         " role.";
}

void write_file(httplib::Response& res, const FileReply& file) {
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"" + file.file_name + "\"");
  res.set_content(file.bytes, file.content_type);
}

void write_text(httplib::Response& res, const TextReply& text) {
  res.status = 200;
  res.set_content(text.body, text.content_type);
}

}  // namespace

Role Router::least_role(const std::string& method, const std::string& pattern) const {
  if (!checks_roles_) return Role::kViewer;
  const auto found = roles_.find({method, pattern});
  // A route missing from roles_ needs an admin, so leaving one out of the map closes it rather
  // than opening it.
  return found == roles_.end() ? Role::kAdmin : found->second;
}

void Router::add_route(const std::string& method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, std::regex(pattern), label_of(pattern), least_role(method, pattern),
                     std::move(handler)});
}

void Router::add(const std::string& method, const std::string& pattern, ApiHandler handler) {
  add_route(method, pattern, std::move(handler));
}

void Router::add_file(const std::string& method, const std::string& pattern, FileHandler handler) {
  add_route(method, pattern, std::move(handler));
}

void Router::add_text(const std::string& method, const std::string& pattern, TextHandler handler) {
  add_route(method, pattern, std::move(handler));
}

void write_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  // The replace handler writes invalid UTF-8 as U+FFFD instead of letting dump throw.
  res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void write_error(const httplib::Request& req, httplib::Response& res, int status,
                 const std::string& error, const std::string& message) {
  const std::string language = language_of(req.get_header_value("Accept-Language"));
  write_json(res, status,
             {{"error", error}, {"message", localized_message(error, message, language)}});
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res,
                      const Caller& caller) const {
  const auto start = std::chrono::steady_clock::now();
  // Starts as "unmatched" and is repointed by answer, so even a handler that throws is timed under
  // its route.
  const std::string* route = &kUnmatched;
  auto tell = [&](int status) {
    if (!timer_) return;
    timer_(*route, status,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  try {
    answer(req, res, caller, route);
  } catch (...) {
    // The server answers what a handler throws with a 500.
    tell(500);
    throw;
  }
  tell(res.status);
}

void Router::answer(const httplib::Request& req, httplib::Response& res, const Caller& caller,
                    const std::string*& route_label) const {
  // Match the raw path so an encoded "/" inside an identifier stays inside it.
  const std::string raw_path = req.target.substr(0, req.target.find('?'));
  bool path_known = false;
  for (const auto& route : routes_) {
    std::smatch match;
    if (!std::regex_match(raw_path, match, route.pattern)) continue;
    // The first route whose pattern matches labels the request even if its method differs, so a
    // 405 is timed under that path.
    if (!path_known) route_label = &route.label;
    path_known = true;
    if (route.method != req.method) continue;
    route_label = &route.label;
    if (!role_allows(caller.role, route.least)) {
      write_error(req, res, 403, "forbidden_role", refusal_of(caller.role, route.least));
      return;
    }
    ApiRequest api{req, {}, caller};
    // Captures are decoded only after matching: with the pattern "/api/workflows/([^/]+)", the
    // path "/api/workflows/a%2Fb" matches and gives the parameter "a/b".
    for (size_t i = 1; i < match.size(); ++i) api.params.push_back(url_decode(match[i].str()));
    try {
      if (const auto* json = std::get_if<ApiHandler>(&route.handler)) {
        write_json(res, 200, (*json)(api));
      } else if (const auto* file = std::get_if<FileHandler>(&route.handler)) {
        write_file(res, (*file)(api));
      } else {
        write_text(res, std::get<TextHandler>(route.handler)(api));
      }
    } catch (const DomainError& e) {
      write_error(req, res, http_status_of(e), e.error, e.what());
    } catch (const nlohmann::ordered_json::exception& e) {
      write_error(req, res, 400, "bad_request", std::string("Unexpected JSON: ") + e.what());
    }
    return;
  }
  // The messages name req.path, which httplib has decoded, not the raw path used for matching.
  if (path_known) {
    write_error(req, res, 405, "method_not_allowed", req.method + " is not allowed on " + req.path);
  } else {
    write_error(req, res, 404, "not_found", "No API endpoint at " + req.path);
  }
}

}  // namespace tw
