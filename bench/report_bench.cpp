// Billing report benchmark: a month's report for 300 workflows over a ledger of
// realistic size (180 days, a dozen runs a workflow a day, two LLM calls a
// run), timed twice:
//  - freezing the report: the ledger read for the month, pricing and the
//    summary, stored;
//  - the whole POST /api/reports/generate through the real backend, whose scan
//    first asks an in-process n8n stand-in (with nothing new) about every
//    workflow;
//  - a Prometheus scrape of GET /metrics once the instance is a stored
//    connection: every workflow's and model's totals to date, priced.
//
// usage: report_bench [WORKFLOWS] [RUNS_PER_DAY]   (defaults 300, 12)

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/time_util.h"
#include "server/http/backend_server.h"
#include "server/reports/report_service.h"
#include "server/routes/services.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// fill_ledger walks days from kDays down to 1, so each workflow gets kDays * runs_per_day
// executions: with the defaults that is 180 * 12 = 2160 per workflow and 648,000 for 300
// workflows.
constexpr int kDays = 180;
constexpr int64_t kDayMs = 24 * 3600 * 1000;
// Every timed section runs this many times, and print_times takes the median as element 2 of the
// five sorted times.
constexpr int kRepeats = 5;
const char* const kModels[] = {"gpt-4o", "gpt-4o-mini", "claude-sonnet-4-5", "gemini-2.5-flash"};

std::string workflow_id(int i) { return "wf" + std::to_string(i); }

// The node names Primary and Fallback are the same names the usage rows in fill_ledger carry, and
// both feed Agent through ai_languageModel connections, so the outlines and the ledger describe
// the same nodes.
Json workflow_json(int i) {
  const std::string lc = "@n8n/n8n-nodes-langchain.";
  return {{"id", workflow_id(i)},
          {"name", "Workflow " + std::to_string(i)},
          {"nodes",
           {{{"name", "Agent"}, {"type", lc + "agent"}},
            {{"name", "Primary"}, {"type", lc + "lmChatOpenAi"}},
            {{"name", "Fallback"}, {"type", lc + "lmChatAnthropic"}}}},
          {"connections",
           {{"Primary", {{"ai_languageModel", {{{{"node", "Agent"}}}}}}},
            {"Fallback", {{"ai_languageModel", {{{{"node", "Agent"}}}}}}}}}};
}

// Every workflow's runs of the last 180 days, read, one transaction each.
int64_t fill_ledger(tw::LedgerStore& ledger, const std::string& instance, int workflows,
                    int runs_per_day, int64_t now_ms) {
  // Ids run on across all workflows rather than restarting per workflow, so id - 1 at the end is
  // the total number of executions recorded.
  int64_t id = 1;
  for (int w = 0; w < workflows; ++w) {
    std::vector<tw::ExecutionFacts> facts;
    for (int day = kDays; day > 0; --day) {
      for (int run = 0; run < runs_per_day; ++run) {
        // Runs of a day are spaced evenly: with 12 runs a day they are 2 hours apart, so run 3 of
        // the day 180 days back starts at now - 180 days + 6 h; since day stops at 1, every start
        // lies before now.
        const int64_t started = now_ms - day * kDayMs + run * (kDayMs / runs_per_day);
        tw::ExecutionFacts fact;
        // Only runs whose index is a multiple of 17 are errors; with 12 runs a day that is run 0
        // alone, one error per workflow per day.
        fact.head = {id++, workflow_id(w), run % 17 == 0 ? "error" : "success", "webhook", "",
                     "",   started};
        fact.data_read = true;
        // Primary's model rotates through the four kModels with w + run, while Fallback's is fixed
        // per workflow; the token counts vary with run and w so that totals differ between
        // workflows and runs.
        fact.usage = {{"Primary", 0, kModels[(w + run) % 4], "lmChatOpenAi", 900 + run,
                       200 + w % 50, 0, false},
                      {"Fallback", 0, kModels[(w + 1) % 4], "lmChatAnthropic", 300, 80, 0, false}};
        for (auto& call : fact.usage) call.total = call.prompt + call.completion;
        facts.push_back(std::move(fact));
      }
    }
    // A workflow's facts are gathered first and handed over in a single record call.
    ledger.record({instance, workflow_id(w)}, facts);
  }
  return id - 1;
}

// n8n with the workflows and no executions: every scan finds nothing new.
void serve_quiet_n8n(httplib::Server& n8n, int workflows) {
  Json all = Json::array();
  for (int w = 0; w < workflows; ++w) all.push_back(workflow_json(w));
  // A single page whose nextCursor is null, built once and copied into the handler.
  const std::string list = Json{{"data", all}, {"nextCursor", nullptr}}.dump();
  n8n.Get("/api/v1/workflows", [list](const httplib::Request&, httplib::Response& res) {
    res.set_content(list, "application/json");
  });
  n8n.Get("/api/v1/executions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[],"nextCursor":null})", "application/json");
  });
}

template <typename Work>
std::vector<double> timed_ms(Work&& work) {
  std::vector<double> ms;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

void print_times(const char* what, const std::vector<double>& ms) {
  std::printf("  %s: median %.1f ms, max %.1f ms (%d runs)\n", what, ms[ms.size() / 2], ms.back(),
              kRepeats);
}

}  // namespace

int main(int argc, char** argv) {
  const int workflows = argc > 1 ? std::stoi(argv[1]) : 300;
  const int runs_per_day = argc > 2 ? std::stoi(argv[2]) : 12;
  // The process id in the folder name keeps concurrent runs from sharing a folder.
  const fs::path dir = fs::temp_directory_path() / ("tw-report-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  httplib::Server n8n;
  serve_quiet_n8n(n8n, workflows);
  // Binding before the listening thread starts means the port, and so n8n_url, is known right
  // away.
  const int n8n_port = n8n.bind_to_any_port("127.0.0.1");
  std::thread n8n_thread([&n8n] { n8n.listen_after_bind(); });
  const std::string n8n_url = "http://127.0.0.1:" + std::to_string(n8n_port);
  {
    tw::ServicesConfig config;
    config.data_dir = dir / "backend";
    config.custom_models_file = dir / "custom_models" / "models.json";
    config.shipped_models = dir / "none.json";
    config.price_table = Json{{"exact", {{"gpt-4o", {{"in", 2.5}, {"out", 10}}}}},
                              {"rules", {{{"match", "mini"}, {"in", 0.25}, {"out", 2}}}}};
    config.sealing_key = tw::SealingKey::random();
    config.report_limits = tw::ReportLimits{std::chrono::minutes(10)};
    // No collector round while timing.
    config.collect_interval = std::chrono::hours(24);
    tw::Services services(config);

    const int64_t now = tw::now_epoch_ms();
    const auto fill_start = Clock::now();
    const int64_t executions = fill_ledger(services.ledger, n8n_url, workflows, runs_per_day, now);
    std::printf("report_bench: %d workflows, %lld executions over %d days (%d runs a day each)\n",
                workflows, static_cast<long long>(executions), kDays, runs_per_day);
    std::printf("  ledger filled in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - fill_start).count());

    const date::time_zone& utc = *tw::report_zone("");
    // now minus 31 days, formatted and cut to its first seven characters, gives "YYYY-MM", from
    // which the year (0, 4) and month (5, 2) are read below.
    const std::string last_month = tw::format_iso8601_ms(now - 31 * kDayMs).substr(0, 7);
    const tw::ReportPeriod month = *tw::month_period(std::stoi(last_month.substr(0, 4)),
                                                     std::stoul(last_month.substr(5, 2)), now, utc);
    std::map<std::string, tw::WorkflowOutline> outlines;
    for (int w = 0; w < workflows; ++w)
      outlines[workflow_id(w)] = tw::workflow_outline(workflow_json(w));
    // Prices are fetched once, outside the timing, so the timed block measures only the ledger
    // read, the summary and the store.
    const tw::PriceLookup prices = services.pricing.lookup();
    // Each of the five repeats adds another stored report.
    print_times("freezing a month (ledger read, pricing, summary, stored)", timed_ms([&] {
                  tw::ReportInput input{
                      month,
                      tw::range_usage(services.db, n8n_url, month.start_ms, month.end_ms),
                      outlines,
                      {workflows, 0, 0}};
                  services.report_store.add(n8n_url, tw::kManualSource,
                                            tw::report_summary(input, prices, "en"), now);
                }));

    tw::BackendServer backend(tw::api_router(services), "");
    // Binding port 0 lets the system pick a free port; bind returns it.
    const int port = backend.bind(0);
    std::thread backend_thread([&backend] { backend.run(); });
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::minutes(10));
    while (!client.Get("/api/reports")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const httplib::Headers headers = {{"x-n8n-url", n8n_url}, {"x-n8n-api-key", "bench"}};
    const std::string body = Json{{"month", last_month}}.dump();
    print_times("POST /api/reports/generate, a month, scan included", timed_ms([&] {
                  auto res =
                      client.Post("/api/reports/generate", headers, body, "application/json");
                  // Throwing ends the benchmark rather than timing a failed request.
                  if (!res || res->status != 200) throw std::runtime_error("generate failed");
                }));
    // Once the instance is a stored connection, /metrics covers its workflows.
    services.connections.add("bench", {n8n_url, "bench"});
    size_t scraped = 0;
    print_times("GET /metrics, every workflow's totals to date", timed_ms([&] {
                  auto res = client.Get("/metrics");
                  if (!res || res->status != 200) throw std::runtime_error("metrics failed");
                  scraped = res->body.size();
                }));
    std::printf("  metrics text: %zu bytes\n", scraped);
    backend.stop();
    backend_thread.join();
  }
  n8n.stop();
  n8n_thread.join();
  fs::remove_all(dir);
  return 0;
}
