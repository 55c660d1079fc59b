// Ledger at year scale: one busy workflow with a year of executions (three
// LLM calls each, every one read) and a quiet one, in a real SQLite file,
// pruned to the default retention as the year passed.
// Reports the database's bytes per execution, then times with Google
// Benchmark:
//  - a statistics request with nothing new (fresh: the scan asks an
//    in-process n8n stand-in, which lists only the newest known execution);
//  - one page of the unread-execution query a scan makes;
//  - a statistics request for the quiet workflow while the busy one's is
//    computed on another thread (other requests are not held up by it).
//
// Size: TOKENWARDEN_BENCH_YEAR_EXECUTIONS (default 24000; the heavy user's
// year is 1200000).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/time_util.h"
#include "server/ledger/ledger_store.h"
#include "server/ledger/stats_service.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int64_t kDayMs = 24 * 3600 * 1000;
constexpr int kYearDays = 365;
constexpr int kBatch = 5000;
constexpr double kBytesTarget = 250;
const char* const kBusy = "busy-wf";
const char* const kQuiet = "quiet-wf";

int64_t year_executions() {
  const char* size = std::getenv("TOKENWARDEN_BENCH_YEAR_EXECUTIONS");
  return size && *size ? std::atoll(size) : 24000;
}

tw::ExecutionFacts read_run(int64_t id, const std::string& workflow, int64_t started_ms) {
  tw::ExecutionFacts fact;
  fact.head = {id, workflow, id % 23 == 0 ? "error" : "success", "webhook", "", "", started_ms};
  fact.data_read = true;
  const int64_t size = id % 997;
  fact.usage = {{"Classifier Model", 0, "gpt-4o-mini", "lmChatOpenAi", 400 + size, 30, 0, false},
                {"Drafting Model", 0, "gpt-4o", "lmChatOpenAi", 1200 + size, 350, 0, false},
                {"Reviewer Model", 0, "claude-sonnet-4-5", "lmChatAnthropic", 900, 120 + size % 50,
                 0, false}};
  for (auto& call : fact.usage) call.total = call.prompt + call.completion;
  return fact;
}

int64_t started_at(int64_t index, int64_t count, int64_t now_ms) {
  const int64_t span = kYearDays * kDayMs;
  return now_ms - span + span * index / count;
}

// A year of the busy workflow's runs evenly spread up to `now_ms` (ids from
// 1), and a run a day of the quiet one. The ledger is pruned as it would be
// while the year passed.
void fill(tw::LedgerStore& ledger, const std::string& instance, int64_t count, int64_t now_ms) {
  std::vector<tw::ExecutionFacts> batch;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t started = started_at(i, count, now_ms);
    batch.push_back(read_run(i + 1, kBusy, started));
    if (batch.size() == kBatch || i + 1 == count) {
      ledger.record({instance, kBusy}, batch);
      ledger.prune(started);
      batch.clear();
    }
  }
  for (int day = kYearDays; day > 0; --day) {
    batch.push_back(read_run(count + day, kQuiet, now_ms - day * kDayMs));
  }
  ledger.record({instance, kQuiet}, batch);
  ledger.prune(now_ms);
}

// n8n that lists, for the busy workflow, only its newest known execution.
void serve_quiet_n8n(httplib::Server& n8n, int64_t newest_id, int64_t newest_ms) {
  const Json busy = {{"data",
                      {{{"id", std::to_string(newest_id)},
                        {"workflowId", kBusy},
                        {"status", "success"},
                        {"finished", true},
                        {"mode", "webhook"},
                        {"startedAt", tw::format_iso8601_ms(newest_ms)}}}},
                     {"nextCursor", nullptr}};
  n8n.Get("/api/v1/executions", [body = busy.dump()](const httplib::Request& req,
                                                     httplib::Response& res) {
    res.set_content(
        req.get_param_value("workflowId") == kBusy ? body : R"({"data":[],"nextCursor":null})",
        "application/json");
  });
}

uintmax_t bytes_on_disk(const fs::path& db) {
  uintmax_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(db.string() + suffix, ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

// The ledger, its file and the stand-in n8n, built once for every benchmark.
class YearLedger {
 public:
  YearLedger() {
    fs::create_directories(dir_);
    const int64_t now = tw::now_epoch_ms();
    serve_quiet_n8n(n8n_, executions_, started_at(executions_ - 1, executions_, now));
    const int port = n8n_.bind_to_any_port("127.0.0.1");
    n8n_thread_ = std::thread([this] { n8n_.listen_after_bind(); });
    connection_ = {"http://127.0.0.1:" + std::to_string(port), "bench"};
    db_ = std::make_unique<tw::Database>(dir_ / "backend.db");
    ledger_ = std::make_unique<tw::LedgerStore>(*db_);
    stats_ = std::make_unique<tw::StatsService>(*ledger_, http_);
    const auto start = Clock::now();
    fill(*ledger_, connection_.base_url, executions_, now);
    fill_s_ = std::chrono::duration<double>(Clock::now() - start).count();
    // Listed once, so that later scans find nothing new.
    dataset(kBusy);
    dataset(kQuiet);
  }
  ~YearLedger() {
    n8n_.stop();
    n8n_thread_.join();
    stats_.reset();
    ledger_.reset();
    db_.reset();
    fs::remove_all(dir_);
  }

  nlohmann::ordered_json dataset(const char* workflow) {
    tw::StatsQuery query;
    query.fresh = true;
    return stats_->dataset(connection_, workflow, query);
  }
  std::vector<int64_t> unread_page() {
    return ledger_->unread_ids({connection_.base_url, kBusy}, 0, INT64_MAX, 25);
  }

  void print_size() {
    const double per_execution =
        static_cast<double>(bytes_on_disk(dir_ / "backend.db")) / static_cast<double>(executions_);
    std::printf("ledger_year_bench: %lld executions of one workflow over %d days, 3 calls each\n",
                static_cast<long long>(executions_), kYearDays);
    std::printf("  filled in %.1f s; database %.1f MB, %.0f bytes per execution (target < %.0f)\n",
                fill_s_, static_cast<double>(bytes_on_disk(dir_ / "backend.db")) / 1e6,
                per_execution, kBytesTarget);
  }

 private:
  fs::path dir_ = fs::temp_directory_path() / ("tw-year-bench-" + std::to_string(getpid()));
  int64_t executions_ = year_executions();
  httplib::Server n8n_;
  std::thread n8n_thread_;
  tw::N8nConnection connection_;
  tw::HttpClient http_;
  std::unique_ptr<tw::Database> db_;
  std::unique_ptr<tw::LedgerStore> ledger_;
  std::unique_ptr<tw::StatsService> stats_;
  double fill_s_ = 0;
};

YearLedger& year() {
  static YearLedger ledger;
  return ledger;
}

void BM_StatsRequestNothingNew(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(year().dataset(kBusy));
}

void BM_UnreadPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(year().unread_page());
}

void BM_OtherRequestAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(year().dataset(kQuiet));
}

// The quiet workflow's request while the busy one's runs without pause.
void BM_OtherRequestDuringBusyRequest(benchmark::State& state) {
  std::atomic<bool> stop = false;
  std::thread busy([&] {
    while (!stop) year().dataset(kBusy);
  });
  for (auto _ : state) benchmark::DoNotOptimize(year().dataset(kQuiet));
  stop = true;
  busy.join();
}

}  // namespace

BENCHMARK(BM_StatsRequestNothingNew)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_UnreadPage)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_OtherRequestAlone)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_OtherRequestDuringBusyRequest)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  year().print_size();
  std::printf(
      "  targets: a statistics request with nothing new < 50 ms; the other request no\n"
      "  slower than alone (WAL readers); before this ledger, a year measured 753 bytes\n"
      "  per execution, 1.4-1.6 s per request and 0.48 s per unread page\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
