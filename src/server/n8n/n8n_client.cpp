/*
 * Talks to n8n's public REST API. send builds each request with the API key header and a timeout,
 * and streams the body through a size-bounded sink. throw_unless_ok and reply_json turn oversized
 * replies, transport failures, non-2xx statuses and non-JSON bodies into DomainErrors. The list
 * methods walk cursor pages, remove duplicates by id and cap both the pages and the rows. Publish
 * and unpublish choose their routes by the release's major number and retry once on the older
 * alias route after a 404.
 */
#include "server/n8n/n8n_client.h"

#include <algorithm>
#include <set>

#include "common/untrusted_json.h"
#include "server/errors/domain_error.h"
#include "server/n8n/execution_cursor.h"

namespace tw {
namespace {

// Used both as the query's limit and as the reply limits' listed count, so a page answering with
// more rows is held to this many.
constexpr int kListPageSize = 250;
// An n8n (or a proxy before it) handing out a fresh cursor with every page would
// keep the listing going for ever; 200 full pages are 50,000 workflows.
constexpr size_t kMaxListPages = 200;
constexpr size_t kMaxWorkflows = 50000;
constexpr auto kN8nTimeout = std::chrono::seconds(120);

std::string short_text(std::string text) {
  // Anything over 300 characters is cut to its first 300, followed by an ellipsis, so a long body
  // does not swamp the error message.
  if (text.size() > 300) text = text.substr(0, 300) + "…";
  return text;
}

// n8n answers errors as {"message": "..."}; fall back to the raw text.
std::string n8n_message(const HttpResponse& response) {
  nlohmann::ordered_json body;
  try {
    // A body that nests too deep falls back to the raw text; a body that does not parse is not an
    // object either, so it also ends at the raw text below.
    body = parse_untrusted_json(response.body);
  } catch (const JsonTooDeep&) {
    return short_text(response.body);
  }
  if (body.is_object() && body.contains("message") && body["message"].is_string()) {
    return body["message"].get<std::string>();
  }
  return short_text(response.body);
}

// The JSON of a successful reply; a bad reply when it is not JSON or nests too deep.
nlohmann::ordered_json reply_json(const HttpResponse& response, const std::string& base_url) {
  nlohmann::ordered_json parsed;
  try {
    parsed = parse_untrusted_json(response.body);
  } catch (const JsonTooDeep& e) {
    throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                      "The reply of n8n at " + base_url + " is refused: " + e.what() + ".");
  }
  // A discarded value marks text that did not parse as JSON at all.
  if (parsed.is_discarded()) {
    throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                      "n8n at " + base_url + " did not answer with JSON (status " +
                          std::to_string(response.status) + "). Is this the n8n address?");
  }
  return parsed;
}

// Moves the page's workflows whose id is not listed yet into `all`; returns how many.
size_t add_unseen_workflows(nlohmann::ordered_json& page_rows, std::set<std::string>& seen_ids,
                            nlohmann::ordered_json& all) {
  size_t added = 0;
  for (auto& workflow : page_rows) {
    const auto id = workflow.is_object() ? workflow.value("id", nlohmann::ordered_json())
                                         : nlohmann::ordered_json();
    // The key is the id's JSON text, so 7 and "7" count as different ids, and all rows without an
    // id share "null": only the first of them is kept.
    if (!seen_ids.insert(id.dump()).second) continue;
    all.push_back(std::move(workflow));
    ++added;
  }
  return added;
}

// Walks n8n's cursor pages: the next page's query, and when the pages end
// (no nextCursor, or one seen before, which would loop for ever).
class CursorPages {
 public:
  // An empty cursor adds nothing, so the first page is asked for without one.
  std::string query() const { return cursor_.empty() ? "" : "&cursor=" + url_encode(cursor_); }
  size_t read() const { return pages_; }
  // Takes the page just read; false when there is no next one.
  bool next(const nlohmann::ordered_json& page) {
    ++pages_;
    const auto cursor = page.is_object() ? page.value("nextCursor", nlohmann::ordered_json())
                                         : nlohmann::ordered_json();
    cursor_ = cursor.is_string() ? cursor.get<std::string>() : std::string();
    // pages_ rises for every page taken, the last one too. An empty or repeated nextCursor ends
    // the walk, so a cursor that cycles cannot loop.
    return !cursor_.empty() && seen_.insert(cursor_).second;
  }

 private:
  std::set<std::string> seen_;
  std::string cursor_;
  size_t pages_ = 0;
};

// Keeps only what may leave the service of each credential: id, name and type.
size_t add_credentials(const nlohmann::ordered_json& page_rows, std::set<std::string>& seen_ids,
                       nlohmann::ordered_json& all) {
  size_t added = 0;
  for (const auto& c : page_rows) {
    if (!c.is_object()) continue;
    const auto id = c.value("id", nlohmann::ordered_json());
    if (!seen_ids.insert(id.dump()).second) continue;
    all.push_back({{"id", id},
                   {"name", c.value("name", nlohmann::ordered_json())},
                   {"type", c.value("type", nlohmann::ordered_json())}});
    ++added;
  }
  return added;
}

}  // namespace

void throw_unless_ok(const HttpResponse& response, const std::string& base_url) {
  // Checked in this order: an oversized reply, a failed transport, then the HTTP status.
  if (response.too_large) {
    throw DomainError(ErrorKind::kReplyTooLarge, "n8n_reply_too_large",
                      "n8n at " + base_url + " sent too much: " + response.error + ".");
  }
  if (!response.transport_ok()) {
    throw DomainError(ErrorKind::kN8nUnreachable, "n8n_unreachable",
                      "Cannot reach n8n at " + base_url + ": " + response.error);
  }
  const long status = response.status;
  if (status >= 200 && status < 300) return;
  std::string message = n8n_message(response);
  // A 4xx becomes an n8n refusal carrying the status, with an empty message replaced by the status
  // text. Every other non-2xx status, 3xx and 5xx alike, becomes a generic n8n error.
  if (status >= 400 && status < 500) {
    if (message.empty()) message = "n8n answered " + std::to_string(status);
    throw n8n_refused(static_cast<int>(status), message);
  }
  throw DomainError(
      ErrorKind::kN8nFailed, "n8n_error",
      "n8n answered " + std::to_string(status) + (message.empty() ? "" : ": " + message));
}

N8nClient::N8nClient(HttpClient& http, N8nConnection connection)
    : http_(http), connection_(std::move(connection)) {}

HttpResponse N8nClient::send(const std::string& method, const std::string& path_and_query,
                             const std::optional<std::string>& body, ReplyLimits limits) {
  HttpRequest request;
  request.method = method;
  request.url = connection_.base_url + "/api/v1" + path_and_query;
  request.headers = {{"X-N8N-API-KEY", connection_.api_key}, {"Accept", "application/json"}};
  // Content-Type is sent only with a body, so GETs and bodiless POSTs carry just the key and
  // Accept.
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = body;
  request.timeout = kN8nTimeout;
  BoundedReply reply(limits);
  // The body reaches BoundedReply chunk by chunk. Its refusal text, when it stopped taking chunks,
  // marks the response as too large, and this takes precedence over any status.
  request.body_sink = [&reply](std::string_view chunk) { return reply.take(chunk); };
  HttpResponse response = http_.send(request);
  response.body = reply.release_body();
  if (!reply.refusal().empty()) {
    response.too_large = true;
    response.error = reply.refusal();
  }
  return response;
}

nlohmann::ordered_json N8nClient::send_json(const std::string& method,
                                            const std::string& path_and_query,
                                            const std::optional<std::string>& body,
                                            ReplyLimits limits) {
  HttpResponse response = send(method, path_and_query, body, limits);
  throw_unless_ok(response, connection_.base_url);
  return reply_json(response, connection_.base_url);
}

nlohmann::ordered_json N8nClient::list_workflows(bool include_inactive) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  std::set<std::string> seen_ids;
  CursorPages pages;
  for (;;) {
    std::string path = "/workflows?limit=" + std::to_string(kListPageSize);
    if (!include_inactive) path += "&active=true";
    path += pages.query();
    ReplyLimits limits = kRecordReplyLimits;
    limits.listed = kListPageSize;
    auto page = send_json("GET", path, std::nullopt, limits);
    if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) {
      throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                        "n8n's workflow list has no data array.");
    }
    // A page of workflows already listed means the cursors lead nowhere new.
    if (add_unseen_workflows(page["data"], seen_ids, all) == 0) break;
    // After 200 pages have gone through next, a 201st page that still brings new rows throws
    // instead of returning a partial list; more than 50,000 rows throw too.
    if (pages.read() >= kMaxListPages || all.size() > kMaxWorkflows) {
      throw DomainError(ErrorKind::kN8nBadReply, "n8n_endless_list",
                        "n8n's workflow list goes on past " + std::to_string(kMaxListPages) +
                            " pages or " + std::to_string(kMaxWorkflows) +
                            " workflows; the listing was stopped.");
    }
    if (!pages.next(page)) break;
  }
  return all;
}

nlohmann::ordered_json N8nClient::get_workflow(const std::string& id) {
  return send_json("GET", "/workflows/" + url_encode(id));
}

nlohmann::ordered_json N8nClient::update_workflow(const std::string& id,
                                                  const nlohmann::ordered_json& body,
                                                  bool keep_in_draft) {
  // With publishIfActive=false, n8n keeps the update in the draft instead of publishing it.
  const std::string query = keep_in_draft ? "?publishIfActive=false" : "";
  return send_json("PUT", "/workflows/" + url_encode(id) + query, body.dump());
}

nlohmann::ordered_json N8nClient::create_workflow(const nlohmann::ordered_json& body) {
  return send_json("POST", "/workflows", body.dump());
}

nlohmann::ordered_json N8nClient::activate_workflow(const std::string& id) {
  return send_json("POST", "/workflows/" + url_encode(id) + "/activate");
}

nlohmann::ordered_json N8nClient::post_either(const std::string& path,
                                              const std::string& alias_path,
                                              const std::string& body) {
  HttpResponse response = send("POST", path, body);
  // Releases before the publish routes know only their aliases; a missing
  // workflow answers 404 on both, so asking again changes nothing for it.
  if (response.transport_ok() && response.status == 404) response = send("POST", alias_path, body);
  throw_unless_ok(response, connection_.base_url);
  return reply_json(response, connection_.base_url);
}

nlohmann::ordered_json N8nClient::publish_workflow(const std::string& id,
                                                   const SemanticVersion& release,
                                                   const std::string& version_id) {
  const std::string base = "/workflows/" + url_encode(id);
  // Before release 2 there is only activate, so versionId is not sent there.
  if (release.major < 2) return send_json("POST", base + "/activate", "{}");
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // versionId goes into the body only when one is given; otherwise the body is an empty object.
  if (!version_id.empty()) body["versionId"] = version_id;
  return post_either(base + "/publish", base + "/activate", body.dump());
}

nlohmann::ordered_json N8nClient::unpublish_workflow(const std::string& id,
                                                     const SemanticVersion& release) {
  const std::string base = "/workflows/" + url_encode(id);
  if (release.major < 2) return send_json("POST", base + "/deactivate", "{}");
  return post_either(base + "/unpublish", base + "/deactivate", "{}");
}

nlohmann::ordered_json N8nClient::create_credential(const nlohmann::ordered_json& body) {
  return send_json("POST", "/credentials", body.dump());
}

nlohmann::ordered_json N8nClient::list_credentials() {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  std::set<std::string> seen_ids;
  CursorPages pages;
  for (;;) {
    HttpResponse response =
        send("GET", "/credentials?limit=" + std::to_string(kListPageSize) + pages.query());
    // Only the first page can switch over. A 404 or 405 there falls back to the credentials
    // referenced by all workflows, inactive ones included.
    if (pages.read() == 0 && response.transport_ok() &&
        (response.status == 404 || response.status == 405)) {
      return credentials_referenced_by(list_workflows(/*include_inactive=*/true));
    }
    throw_unless_ok(response, connection_.base_url);
    auto page = reply_json(response, connection_.base_url);
    // Accepts either an object with "data" or a bare array as the page.
    const auto& rows = page.is_object() && page.contains("data") ? page["data"] : page;
    if (!rows.is_array()) {
      throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                        "n8n's credential list is not a list.");
    }
    // Unlike the workflow list, this stops quietly after at most 200 pages and returns what it has
    // gathered; a page without a new id also stops it.
    if (add_credentials(rows, seen_ids, all) == 0 || pages.read() + 1 >= kMaxListPages) break;
    if (!pages.next(page)) break;
  }
  return all;
}

std::string N8nClient::executions_page(const ExecutionQuery& query) {
  std::string path = "/executions?limit=" + std::to_string(query.limit);
  if (!query.workflow_id.empty()) path += "&workflowId=" + url_encode(query.workflow_id);
  if (!query.status.empty()) path += "&status=" + url_encode(query.status);
  if (query.include_data) path += "&includeData=true";
  std::string cursor = query.cursor;
  // A cursor starting below an id is built only when the caller gave no cursor of its own.
  if (cursor.empty() && query.below_id) {
    cursor = encode_execution_cursor({*query.below_id, query.limit});
  }
  if (!cursor.empty()) path += "&cursor=" + url_encode(cursor);
  ReplyLimits limits = kExecutionReplyLimits;
  // The listed count is at least 1, even for a limit of 0 or less.
  limits.listed = static_cast<std::size_t>(std::max(query.limit, 1));
  HttpResponse response = send("GET", path, std::nullopt, limits);
  throw_unless_ok(response, connection_.base_url);
  // The raw body is returned unparsed, for callers to read with simdjson.
  return std::move(response.body);
}

std::optional<std::string> N8nClient::execution(int64_t id, bool include_data) {
  HttpResponse response =
      send("GET", "/executions/" + std::to_string(id) + (include_data ? "?includeData=true" : ""),
           std::nullopt, kExecutionReplyLimits);
  // A missing execution gives nullopt; every other failure throws.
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
        // Duplicates are found by the pair of credential type and id, so the same id under two
        // types is listed twice; empty ids are skipped.
        if (id.empty() || !seen.insert({type, id}).second) continue;
        out.push_back({{"id", id}, {"name", ref.value("name", "")}, {"type", type}});
      }
    }
  }
  return out;
}

}  // namespace tw
