/*
 * Serves n8n's executions and workflows API from an in-memory map of records over a FakeN8n HTTP
 * server, for backend tests that need listings, single fetches and failures they control. Tests
 * put and remove records, register workflows and set size refusals, and the handlers read that
 * state under one mutex. The list handler resolves any cursor, walks ids from newest down through
 * workflow and status filters, and issues a cursor only when another match remains. Pages and
 * fetches with data can then be refused by size or id. N8nRelease decides whether status=running
 * and cursors it did not issue are accepted.
 */
#pragma once
// An n8n stand-in that keeps executions and answers the execution list as n8n
// does: newest first, cursors of {lastId, limit}, running executions only under
// status=running, "error" covering crashed, data only with includeData=true.
// Its executions are built from execution records recorded from a real n8n.
// It can act as an older or stricter release: refusing status=running, and
// refusing or ignoring cursors it did not hand out itself.

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "common/time_util.h"
#include "server/n8n/bounded_reply.h"
#include "server/n8n/execution_cursor.h"
#include "support/fake_n8n.h"

namespace tw::test {

// Reads the fixture page beside this header on every call and returns the record whose string id
// matches; an unknown id throws.
inline nlohmann::json recorded_execution(const std::string& id) {
  const auto file = std::filesystem::path(__FILE__).parent_path() / "ledger_fixtures" /
                    "peer_execution_page.json";
  std::ifstream in(file);
  const auto page = nlohmann::json::parse(in);
  for (const auto& record : page["data"]) {
    if (record["id"] == id) return record;
  }
  throw std::runtime_error("no recorded execution " + id);
}

// A run of the recorded "Ticket Summarizer" (one chat-model node, "Summary
// Model") with the given model and provider-reported usage.
inline nlohmann::json summarizer_run(int64_t id, const std::string& workflow_id, int64_t started_ms,
                                     const std::string& model, int prompt, int completion,
                                     const std::string& status = "success") {
  nlohmann::json record = recorded_execution("4");
  // Every node run's startTime moves by the same offset as startedAt, keeping runs inside the
  // moved execution.
  const int64_t shift = started_ms - *parse_iso8601_ms(record["startedAt"].get<std::string>());
  for (auto& runs : record["data"]["resultData"]["runData"]) {
    for (auto& run : runs) run["startTime"] = run["startTime"].get<int64_t>() + shift;
  }
  record["id"] = std::to_string(id);
  record["workflowId"] = workflow_id;
  record["status"] = status;
  record["startedAt"] = format_iso8601_ms(started_ms);
  record["stoppedAt"] = format_iso8601_ms(started_ms + 1500);
  // Only the first run of "Summary Model" gets the given model and provider usage, with
  // totalTokens their sum.
  auto& run = record["data"]["resultData"]["runData"]["Summary Model"][0];
  run["inputOverride"]["ai_languageModel"][0][0]["json"]["options"]["model"] = model;
  run["data"]["ai_languageModel"][0][0]["json"]["tokenUsage"] = {
      {"promptTokens", prompt},
      {"completionTokens", completion},
      {"totalTokens", prompt + completion}};
  return record;
}

// What a release of n8n supports.
enum class ForeignCursor { kFollowed, kIgnored, kRefused };
// Defaults accept status=running and follow any cursor that decodes.
struct N8nRelease {
  bool running_filter = true;
  ForeignCursor foreign_cursor = ForeignCursor::kFollowed;
};

class ExecutionsN8n {
 public:
  using ForeignCursor = test::ForeignCursor;
  using Release = N8nRelease;
  // A 200 whose body runs past the service's cap on a reply.
  static constexpr int kOversizeReply = 200;

  explicit ExecutionsN8n(Release release = {}) : release_(release) {
    auto& s = n8n_.server();
    s.Get("/api/v1/executions", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // A release refusal comes first; then the page is built and refused whole if its data is too
      // large.
      if (const char* refusal = refusal_of(req)) {
        res.status = 400;
        res.set_content(nlohmann::json({{"message", refusal}}).dump(), "application/json");
        return;
      }
      nlohmann::json page = list(req);
      if (too_large(page["data"])) {
        answer_too_large(res);
        return;
      }
      res.set_content(page.dump(), "application/json");
    });
    s.Get("/api/v1/executions/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto found = executions_.find(std::stoll(req.matches[1]));
      if (found == executions_.end()) {
        res.status = 404;
        res.set_content(R"({"message":"Not Found"})", "application/json");
        return;
      }
      const bool with_data = req.get_param_value("includeData") == "true";
      // The too_big set only refuses fetches with data; the same execution without data is still
      // served.
      if (with_data && too_big_.count(found->first)) {
        answer_too_large(res);
        return;
      }
      res.set_content(shown(found->second, with_data).dump(), "application/json");
    });
    s.Get("/api/v1/workflows", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(nlohmann::json({{"data", workflows_}, {"nextCursor", nullptr}}).dump(),
                      "application/json");
    });
    n8n_.start();
  }

  void put(const nlohmann::json& record) {
    std::lock_guard lock(mutex_);
    // Replaces any record with the same id, which is how a later edit such as a tag is shown.
    executions_[std::stoll(record["id"].get<std::string>())] = record;
  }
  void remove(int64_t id) {
    std::lock_guard lock(mutex_);
    executions_.erase(id);
  }
  void add_workflow(const std::string& id, const std::string& name, bool with_llm) {
    const std::string type =
        with_llm ? "@n8n/n8n-nodes-langchain.lmChatOpenAi" : "n8n-nodes-base.set";
    std::lock_guard lock(mutex_);
    workflows_.push_back(
        {{"id", id}, {"name", name}, {"nodes", {{{"name", "Node"}, {"type", type}}}}});
  }
  // Pages with data of more than `executions`, or holding one of `too_big`,
  // are answered with `status` instead, as a proxy before n8n or n8n's own
  // reply limit would; with kOversizeReply, in full past what the service reads.
  void refuse_large_data(size_t executions, std::set<int64_t> too_big, int status) {
    // Applies to later requests; SIZE_MAX for `executions` removes the count limit and an empty
    // set refuses no id.
    std::lock_guard lock(mutex_);
    max_data_page_ = executions;
    too_big_ = std::move(too_big);
    too_large_status_ = status;
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return n8n_.requests();
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    n8n_.clear_requests();
  }
  std::string url() const { return n8n_.url(); }

 private:
  void answer_too_large(httplib::Response& res) const {
    if (too_large_status_ != kOversizeReply) {
      res.status = too_large_status_;
      res.set_content(R"({"message":"Response too large"})", "application/json");
      return;
    }
    std::string body = R"({"data":[[)";
    // Writes marks + 2 zeros into one array, more than kExecutionReplyLimits.marks, under a 200.
    for (size_t i = 0; i <= kExecutionReplyLimits.marks; ++i) body += "0,";
    res.set_content(body + "0]]}", "application/json");
  }

  // Works on a copy, so stored records keep data, workflowData and customData whatever is served.
  static nlohmann::json shown(nlohmann::json record, bool with_data) {
    if (!with_data) {
      record.erase("data");
      record.erase("workflowData");
      record.erase("customData");
    }
    return record;
  }

  bool too_large(const nlohmann::json& data) const {
    // Only pages whose first record carries data, that is includeData listings, can be refused; an
    // empty page never is.
    if (data.empty() || !data[0].contains("data")) return false;
    if (data.size() > max_data_page_) return true;
    for (const auto& record : data) {
      if (too_big_.count(std::stoll(record["id"].get<std::string>()))) return true;
    }
    return false;
  }

  const char* refusal_of(const httplib::Request& req) const {
    if (!release_.running_filter && req.get_param_value("status") == "running") {
      return "request/query/status must be equal to one of the allowed values";
    }
    if (release_.foreign_cursor == ForeignCursor::kRefused && is_foreign_cursor(req)) {
      return "Parameter cursor is not valid";
    }
    return nullptr;
  }

  bool is_foreign_cursor(const httplib::Request& req) const {
    const std::string cursor = req.get_param_value("cursor");
    // Any non-empty cursor this instance did not issue, including a well-formed one built
    // elsewhere.
    return !cursor.empty() && !issued_cursors_.count(cursor);
  }

  // The release's own cursors: n8n's {lastId, limit}, or an opaque token for
  // a release whose cursors are not built like that.
  std::optional<ExecutionCursor> cursor_of(const httplib::Request& req) const {
    const std::string text = req.get_param_value("cursor");
    auto issued = issued_cursors_.find(text);
    if (issued != issued_cursors_.end()) return issued->second;
    // With kIgnored a foreign cursor yields nothing, so list starts again from the newest; with
    // kRefused refusal_of has already answered 400.
    if (release_.foreign_cursor != ForeignCursor::kFollowed) return std::nullopt;
    return decode_execution_cursor(text);
  }

  std::string issue_cursor(const ExecutionCursor& cursor) {
    std::string text = encode_execution_cursor(cursor);
    if (release_.foreign_cursor != ForeignCursor::kFollowed) {
      // Opaque text is numbered by how many cursors were issued; every issued text is recorded so
      // later requests resolve it.
      text = "opaque-" + std::to_string(issued_cursors_.size());
    }
    issued_cursors_[text] = cursor;
    return text;
  }

  static bool status_matches(const std::string& filter, const std::string& status) {
    // No filter hides running executions; "error" also matches crashed.
    if (filter.empty()) return status != "running";
    if (filter == "error") return status == "error" || status == "crashed";
    return status == filter;
  }

  nlohmann::json list(const httplib::Request& req) {
    // `limit` must be in the query or std::stoi throws; a cursor overrides both start and limit.
    // Example: ids 1..7 with limit 3 give 7, 6, 5 and cursor {5, 3}, then 4, 3, 2 and {2, 3}, then
    // 1 with nextCursor null.
    int64_t last_id = INT64_MAX;
    int limit = std::stoi(req.get_param_value("limit"));
    if (auto cursor = cursor_of(req)) {
      last_id = cursor->last_id;
      limit = cursor->limit;
    }
    const std::string workflow = req.get_param_value("workflowId");
    const std::string status = req.get_param_value("status");
    const bool with_data = req.get_param_value("includeData") == "true";
    nlohmann::json data = nlohmann::json::array();
    bool more = false;
    for (auto it = executions_.rbegin(); it != executions_.rend(); ++it) {
      const auto& record = it->second;
      if (it->first >= last_id) continue;
      if (!workflow.empty() && record["workflowId"] != workflow) continue;
      if (!status_matches(status, record["status"])) continue;
      // A full page stops only when one further match is seen, so `more` is set only when another
      // match exists and an exact fit gets no cursor.
      if (static_cast<int>(data.size()) == limit) {
        more = true;
        break;
      }
      data.push_back(shown(record, with_data));
    }
    nlohmann::json next = nullptr;
    if (more) {
      next = issue_cursor({std::stoll(data.back()["id"].get<std::string>()), limit});
    }
    return {{"data", data}, {"nextCursor", next}};
  }

  Release release_;
  // Maps each issued cursor text to the position it resolves to.
  std::map<std::string, ExecutionCursor> issued_cursors_;
  std::mutex mutex_;
  std::map<int64_t, nlohmann::json> executions_;
  nlohmann::json workflows_ = nlohmann::json::array();
  size_t max_data_page_ = SIZE_MAX;
  std::set<int64_t> too_big_;
  int too_large_status_ = 502;
  // Last, so that its server stops before the handlers' state above goes.
  FakeN8n n8n_;
};

}  // namespace tw::test
