// Load benchmark: 200 clients at once against the real backend, each asking in a
// loop, with a short pause between requests, for a page file, a local API answer
// (prices, change log, model lists) or a proxied n8n call, while 40 more clients
// keep 40 slow n8n calls (n8n takes a second to answer each) in flight. Reports
// the latency of each kind; local answers are meant to stay under 50 ms at p99.
//
// usage: load_bench [SECONDS] [CLIENTS] [SLOW_CALLS]   (defaults 10, 200, 40)

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/backend_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlowN8nReply = std::chrono::seconds(1);
// Each pause between requests is drawn uniformly from 0 to 499 ms.
constexpr int kThinkMs = 500;  // most a client waits between two requests

// kKinds is the number of kinds and sizes the result arrays; kKindNames must list names in the
// same order.
enum Kind { kPageFile, kLocalApi, kProxied, kSlow, kKinds };
const char* const kKindNames[] = {"page files", "local API", "proxied n8n", "slow n8n"};
const char* const kPageFiles[] = {"/", "/app.js", "/style.css"};
const char* const kLocalPaths[] = {"/api/pricing", "/api/changelog", "/api/custom-models"};

// Shared by every client thread; one mutex guards both the latency lists and the failure counts.
// Failed requests are counted but never timed.
struct Results {
  std::mutex mutex;
  std::vector<double> ms[kKinds];
  int failures[kKinds] = {};

  void add(Kind kind, double elapsed_ms, bool ok) {
    std::lock_guard lock(mutex);
    if (ok) {
      ms[kind].push_back(elapsed_ms);
    } else {
      ++failures[kind];
    }
  }
};

void serve_n8n(httplib::Server& n8n) {
  // 128 worker threads keep the default 40 slow calls, each holding a thread for a second, from
  // queueing behind one another.
  n8n.new_task_queue = [] { return new httplib::ThreadPool(128); };
  n8n.set_tcp_nodelay(true);
  n8n.Get("/api/v1/workflows", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(kSlowN8nReply);
    res.set_content(R"({"data":[],"nextCursor":null})", "application/json");
  });
  n8n.Get("/api/v1/workflows/(.+)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        nlohmann::json{{"id", req.matches[1]}, {"name", "w"}, {"nodes", nlohmann::json::array()}}
            .dump(),
        "application/json");
  });
}

// Proxied calls spread over 50 workflow ids, w0 to w49. Page files and local API paths are
// requested without the n8n headers.
httplib::Result ask(httplib::Client& client, Kind kind, const httplib::Headers& n8n,
                    std::mt19937& random) {
  switch (kind) {
    case kPageFile:
      return client.Get(kPageFiles[random() % 3]);
    case kLocalApi:
      return client.Get(kLocalPaths[random() % 3]);
    case kProxied:
      return client.Get("/api/workflows/w" + std::to_string(random() % 50), n8n);
    default:
      return client.Get("/api/workflows", n8n);
  }
}

// One client's loop: requests of the kinds `pick` chooses, until `stop`.
template <typename Pick>
void client_loop(int port, const httplib::Headers& n8n, Results& results,
                 const std::atomic<bool>& stop, unsigned seed, Pick pick) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  // Each client keeps its own keep-alive connection. The 60 s read timeout is far above the
  // one-second slow reply.
  client.set_read_timeout(std::chrono::seconds(60));
  std::mt19937 random(seed);
  while (!stop) {
    const Kind kind = pick(random);
    const auto start = Clock::now();
    auto res = ask(client, kind, n8n, random);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A transport error and any non-200 status both count as failures.
    results.add(kind, ms, res && res->status == 200);
    // Slow clients never pause, so each keeps one slow call in flight at all times.
    if (kind != kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(random() % kThinkMs));
  }
}

// Nearest-rank by truncation, clamped to the last element: with 1000 samples, p 0.99 picks index
// 990. An empty list gives 0.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

// Takes the list by value, so sorting it leaves Results untouched. The rate divides by the whole
// run length.
void print_kind(const char* name, std::vector<double> ms, int failures, double seconds) {
  std::sort(ms.begin(), ms.end());
  std::printf(
      "  %-22s %7zu answers (%6.0f/s)  p50 %7.2f ms  p99 %7.2f ms  max %8.2f ms  failed %d\n", name,
      ms.size(), static_cast<double>(ms.size()) / seconds, percentile(ms, 0.5),
      percentile(ms, 0.99), ms.empty() ? 0 : ms.back(), failures);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
  const int clients = argc > 2 ? std::stoi(argv[2]) : 200;
  const int slow_calls = argc > 3 ? std::stoi(argv[3]) : 40;

  httplib::Server n8n;
  serve_n8n(n8n);
  const int n8n_port = n8n.bind_to_any_port("127.0.0.1");
  std::thread n8n_thread([&n8n] { n8n.listen_after_bind(); });
  const httplib::Headers n8n_headers = {
      {"x-n8n-url", "http://127.0.0.1:" + std::to_string(n8n_port)}, {"x-n8n-api-key", "bench"}};

  Results results;
  {
    tw::test::BackendFixture backend;
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    // Seeds from 1000 upward stay distinct from the other clients' seeds as long as there are at
    // most 1000 of them.
    for (int i = 0; i < slow_calls; ++i) {
      threads.emplace_back([&, i] {
        client_loop(backend.port(), n8n_headers, results, stop, 1000 + i,
                    [](std::mt19937&) { return kSlow; });
      });
    }
    // Page files and local answers 40% each, proxied n8n calls 20%.
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        client_loop(backend.port(), n8n_headers, results, stop, i, [](std::mt19937& random) {
          const unsigned roll = random() % 10;
          return roll < 4 ? kPageFile : roll < 8 ? kLocalApi : kProxied;
        });
      });
    }
    // Clients see `stop` only between requests, so joining can wait for up to one slow reply still
    // in flight.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& thread : threads) thread.join();
  }
  n8n.stop();
  n8n_thread.join();

  std::printf(
      "load_bench: %d clients and %d slow n8n calls in flight for %d s (n8n takes %lld ms "
      "for each slow one)\n",
      clients, slow_calls, seconds,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(kSlowN8nReply).count()));
  // Page files and local API answers are pooled, to check the 50 ms p99 aim across all local
  // answers.
  std::vector<double> local = results.ms[kPageFile];
  local.insert(local.end(), results.ms[kLocalApi].begin(), results.ms[kLocalApi].end());
  for (int kind = 0; kind < kKinds; ++kind) {
    print_kind(kKindNames[kind], results.ms[kind], results.failures[kind], seconds);
  }
  print_kind("local (files and API)", local,
             results.failures[kPageFile] + results.failures[kLocalApi], seconds);
  // Latencies are only reported; the exit status does not depend on them.
  return 0;
}
