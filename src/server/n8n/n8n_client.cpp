#include "server/n8n/n8n_client.h"

#include <set>

#include "server/api_error.h"
#include "server/n8n/execution_cursor.h"

namespace tw {
namespace {

constexpr int kWorkflowPageSize = 250;
constexpr auto kN8nTimeout = std::chrono::seconds(120);

std::string short_text(std::string text) {
  if (text.size() > 300) text = text.substr(0, 300) + "…";
  return text;
}

// n8n answers errors as {"message": "..."}; fall back to the raw text.
std::string n8n_message(const HttpResponse& response) {
  auto body = nlohmann::ordered_json::parse(response.body, nullptr, false);
  if (body.is_object() && body.contains("message") && body["message"].is_string()) {
    return body["message"].get<std::string>();
  }
  return short_text(response.body);
}

}  // namespace

void throw_unless_ok(const HttpResponse& response, const std::string& base_url) {
  if (!response.transport_ok()) {
    throw ApiError(502, "n8n_unreachable",
                   "Cannot reach n8n at " + base_url + ": " + response.error);
  }
  const long status = response.status;
  if (status >= 200 && status < 300) return;
  std::string message = n8n_message(response);
  if (status >= 400 && status < 500) {
    if (message.empty()) message = "n8n answered " + std::to_string(status);
    throw ApiError(static_cast<int>(status), "n8n_" + std::to_string(status), message);
  }
  throw ApiError(502, "n8n_error",
                 "n8n answered " + std::to_string(status) + (message.empty() ? "" : ": " + message));
}

N8nClient::N8nClient(HttpClient& http, N8nConnection connection)
    : http_(http), connection_(std::move(connection)) {}

HttpResponse N8nClient::send(const std::string& method, const std::string& path_and_query,
                             const std::optional<std::string>& body) {
  HttpRequest request;
  request.method = method;
  request.url = connection_.base_url + "/api/v1" + path_and_query;
  request.headers = {{"X-N8N-API-KEY", connection_.api_key}, {"Accept", "application/json"}};
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = body;
  request.timeout = kN8nTimeout;
  return http_.send(request);
}

nlohmann::ordered_json N8nClient::send_json(const std::string& method, const std::string& path_and_query,
                                    const std::optional<std::string>& body) {
  HttpResponse response = send(method, path_and_query, body);
  throw_unless_ok(response, connection_.base_url);
  auto parsed = nlohmann::ordered_json::parse(response.body, nullptr, false);
  if (parsed.is_discarded()) {
    throw ApiError(502, "n8n_bad_reply",
                   "n8n at " + connection_.base_url + " did not answer with JSON (status " +
                       std::to_string(response.status) + "). Is this the n8n address?");
  }
  return parsed;
}

nlohmann::ordered_json N8nClient::list_workflows(bool include_inactive) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  std::string cursor;
  std::set<std::string> seen_cursors;
  do {
    std::string path = "/workflows?limit=" + std::to_string(kWorkflowPageSize);
    if (!include_inactive) path += "&active=true";
    if (!cursor.empty()) path += "&cursor=" + url_encode(cursor);
    auto page = send_json("GET", path);
    if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) {
      throw ApiError(502, "n8n_bad_reply", "n8n's workflow list has no data array.");
    }
    for (auto& workflow : page["data"]) all.push_back(std::move(workflow));
    cursor = page.value("nextCursor", nlohmann::ordered_json()).is_string()
                 ? page["nextCursor"].get<std::string>()
                 : std::string();
    // A server repeating a cursor would loop forever.
    if (!cursor.empty() && !seen_cursors.insert(cursor).second) break;
  } while (!cursor.empty());
  return all;
}

nlohmann::ordered_json N8nClient::get_workflow(const std::string& id) {
  return send_json("GET", "/workflows/" + url_encode(id));
}

nlohmann::ordered_json N8nClient::update_workflow(const std::string& id, const nlohmann::ordered_json& body) {
  return send_json("PUT", "/workflows/" + url_encode(id), body.dump());
}

nlohmann::ordered_json N8nClient::create_workflow(const nlohmann::ordered_json& body) {
  return send_json("POST", "/workflows", body.dump());
}

nlohmann::ordered_json N8nClient::activate_workflow(const std::string& id) {
  return send_json("POST", "/workflows/" + url_encode(id) + "/activate");
}

nlohmann::ordered_json N8nClient::create_credential(const nlohmann::ordered_json& body) {
  return send_json("POST", "/credentials", body.dump());
}

nlohmann::ordered_json N8nClient::list_credentials() {
  HttpResponse response = send("GET", "/credentials?limit=250");
  if (response.transport_ok() && (response.status == 404 || response.status == 405)) {
    return credentials_referenced_by(list_workflows(/*include_inactive=*/true));
  }
  throw_unless_ok(response, connection_.base_url);
  auto parsed = nlohmann::ordered_json::parse(response.body, nullptr, false);
  if (parsed.is_object() && parsed.contains("data")) parsed = parsed["data"];
  if (!parsed.is_array()) {
    throw ApiError(502, "n8n_bad_reply", "n8n's credential list is not a list.");
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& c : parsed) {
    if (!c.is_object()) continue;
    out.push_back({{"id", c.value("id", nlohmann::ordered_json())},
                   {"name", c.value("name", nlohmann::ordered_json())},
                   {"type", c.value("type", nlohmann::ordered_json())}});
  }
  return out;
}

std::string N8nClient::executions_page(const ExecutionQuery& query) {
  std::string path = "/executions?limit=" + std::to_string(query.limit);
  if (!query.workflow_id.empty()) path += "&workflowId=" + url_encode(query.workflow_id);
  if (!query.status.empty()) path += "&status=" + url_encode(query.status);
  if (query.include_data) path += "&includeData=true";
  std::string cursor = query.cursor;
  if (cursor.empty() && query.below_id) {
    cursor = encode_execution_cursor({*query.below_id, query.limit});
  }
  if (!cursor.empty()) path += "&cursor=" + url_encode(cursor);
  HttpResponse response = send("GET", path);
  throw_unless_ok(response, connection_.base_url);
  return std::move(response.body);
}

std::optional<std::string> N8nClient::execution(int64_t id, bool include_data) {
  HttpResponse response =
      send("GET", "/executions/" + std::to_string(id) + (include_data ? "?includeData=true" : ""));
  if (response.transport_ok() && response.status == 404) return std::nullopt;
  throw_unless_ok(response, connection_.base_url);
  return std::move(response.body);
}

nlohmann::ordered_json credentials_referenced_by(const nlohmann::ordered_json& workflows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& workflow : workflows) {
    if (!workflow.is_object() || !workflow.contains("nodes") || !workflow["nodes"].is_array()) {
      continue;
    }
    for (const auto& node : workflow["nodes"]) {
      if (!node.is_object() || !node.contains("credentials") || !node["credentials"].is_object()) {
        continue;
      }
      for (const auto& [type, ref] : node["credentials"].items()) {
        if (!ref.is_object() || !ref.contains("id") || !ref["id"].is_string()) continue;
        const std::string id = ref["id"].get<std::string>();
        if (id.empty() || !seen.insert({type, id}).second) continue;
        out.push_back({{"id", id}, {"name", ref.value("name", "")}, {"type", type}});
      }
    }
  }
  return out;
}

}  // namespace tw
