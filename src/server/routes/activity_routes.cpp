/*
 * Registers three read-only activity endpoints that read executions from the n8n connection the
 * request chooses: a timeline for recent hours, the running list, and recent executions. Running
 * executions come from their own feed of at most kRunningPages pages and are merged with finished
 * ones by id, so no execution appears twice. The timeline also adds runs from the collector's
 * ledger. recent-executions either reads pages until enough distinct workflows are shown or, with
 * status=error, lists failures from the past days. Numeric query parameters are checked by
 * number_param.
 */
#include <charconv>
#include <set>

#include "common/time_util.h"
#include "server/activity/execution_feed.h"
#include "server/activity/live_activity.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {
namespace {

constexpr int64_t kHourMs = 3600 * 1000;
constexpr size_t kRecentWorkflows = 10;
// Running executions are few; the plain list leaves them out.
constexpr int kRunningPages = 4;

// An empty parameter gives the fallback. from_chars rejects "+5", " 5", "12h" and overflowing
// values, and any value outside [min, max] is also refused with invalid_input.
int number_param(const ApiRequest& req, const char* name, int fallback, int min, int max) {
  const std::string text = req.query(name);
  if (text.empty()) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    throw invalid_input("\"" + std::string(name) + "\" must be a whole number from " +
                        std::to_string(min) + " to " + std::to_string(max) + ".");
  }
  return value;
}

// Reads only executions with the running status, up to kRunningPages pages, from since_ms on.
Feed running_feed(N8nClient& n8n, int64_t since_ms = 0) {
  return read_feed(n8n, {"running", since_ms, kRunningPages});
}

// Two lists of executions together, each once, as the first list has it.
std::vector<ExecutionHead> merged(std::vector<ExecutionHead> executions,
                                  std::vector<ExecutionHead> more) {
  // The first list keeps its order. An entry of more is added only if its id has not been seen,
  // which also drops repeats within more itself.
  std::set<int64_t> ids;
  for (const auto& execution : executions) ids.insert(execution.id);
  for (auto& execution : more) {
    if (ids.insert(execution.id).second) executions.push_back(std::move(execution));
  }
  return executions;
}

// Counts how many workflow entries latest_per_workflow would produce from the executions read so
// far.
size_t workflows_shown(const std::vector<ExecutionHead>& executions, const WorkflowInfos& workflows,
                       bool all) {
  return latest_per_workflow(executions, workflows, all, 0).size();
}

nlohmann::ordered_json recent_executions(Services& services, const ApiRequest& req) {
  const N8nConnection connection = connection_of(req, services.connections);
  N8nClient n8n(services.http, connection);
  // Only the exact value "1" turns all on.
  const bool all = req.query("all") == "1";
  const std::string status = req.query("status");
  const auto workflows = services.workflow_directory.workflows(n8n, connection);
  if (status.empty()) {
    Feed running = running_feed(n8n);
    // The callback answers true once the executions read so far already fill kRecentWorkflows
    // workflows, so read_feed can stop paging early.
    Feed done = read_feed(n8n, {}, [&](const std::vector<ExecutionHead>& so_far) {
      return workflows_shown(so_far, *workflows, all) >= kRecentWorkflows;
    });
    // Finished executions go first, so for an id found in both feeds the finished copy is the one
    // kept.
    auto latest =
        latest_per_workflow(merged(std::move(done.executions), std::move(running.executions)),
                            *workflows, all, kRecentWorkflows);
    return execution_entries(latest, *workflows);
  }
  // Any non-empty status other than "error" is refused.
  if (status != "error") throw invalid_input("\"status\" can only be \"error\".");
  // days is 1 to 400. The arithmetic runs in 64 bits through kHourMs, so 400 days is
  // 34,560,000,000 ms back.
  const int days = number_param(req, "days", 30, 1, 400);
  // n8n lists crashed executions under "error" too.
  Feed failed = read_feed(n8n, {"error", now_epoch_ms() - days * 24 * kHourMs});
  return execution_entries(latest_per_workflow(failed.executions, *workflows, all, 0), *workflows);
}

}  // namespace

void add_activity_routes(Router& router, Services& services) {
  router.add("GET", "/api/timeline", [&services](const ApiRequest& req) {
    // hours is 1 to 168, a week. For example, 24 sets since_ms to 86,400,000 ms before now.
    const int hours = number_param(req, "hours", 24, 1, 168);
    const N8nConnection connection = connection_of(req, services.connections);
    N8nClient n8n(services.http, connection);
    const int64_t now_ms = now_epoch_ms();
    const int64_t since_ms = now_ms - hours * kHourMs;
    Feed done = read_feed(n8n, {"", since_ms});
    // truncated is saved before done's executions are moved out.
    const bool truncated = done.truncated;
    auto executions = merged(std::move(done.executions), running_feed(n8n, since_ms).executions);
    // n8n lists by id, so runs whose ids sit behind pages that started before
    // the window (imported, resumed) are missed by the feed; the ledger has them.
    if (auto collected = services.collector.runs_since(connection, since_ms, now_ms)) {
      // When the collector has no ledger answer, the timeline uses the n8n feeds alone.
      executions = merged(std::move(executions), std::move(*collected));
    }
    return timeline_of(executions, truncated,
                       *services.workflow_directory.workflows(n8n, connection, executions));
  });
  router.add("GET", "/api/running", [&services](const ApiRequest& req) {
    const N8nConnection connection = connection_of(req, services.connections);
    N8nClient n8n(services.http, connection);
    // No since bound here, so every running execution within the page cap is returned.
    const auto running = running_feed(n8n).executions;
    return running_of(running, *services.workflow_directory.workflows(n8n, connection, running));
  });
  router.add("GET", "/api/recent-executions",
             [&services](const ApiRequest& req) { return recent_executions(services, req); });
}

}  // namespace tw
