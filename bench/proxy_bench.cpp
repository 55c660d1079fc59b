// What the shell's api_proxy adds to a small backend request: the same GET sent
// straight with the HTTP client, and sent the page's way (bridge message parsed,
// worker pool, proxy, reply posted back to the UI thread and serialized).
// Target: the medians differ by less than 1 ms.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/app_identity.h"
#include "common/http_client.h"
#include "shell/config/app_config.h"
#include "shell/proxy/page_bridge.h"

namespace {

using namespace tw::shell;

class SmallBackend {
 public:
  SmallBackend() {
    server_.Get("/api/ping", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"ok":true,"models":["gpt-4o-mini","claude-3-5-haiku"]})",
                           "application/json");
    });
    // Small replies must not wait for delayed ACKs (Nagle), or those dominate.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SmallBackend() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

SmallBackend& backend() {
  static SmallBackend instance;
  return instance;
}

// Stands in for the GTK main loop: tasks posted by workers run on the caller.
class UiQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  void run_one() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !tasks_.empty(); });
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

class CountingReply : public BridgeReply {
 public:
  explicit CountingReply(std::size_t& bytes) : bytes_(bytes) {}
  void resolve_json(const std::string& json) override { bytes_ += json.size(); }
  void reject(const std::string& message) override { throw std::runtime_error(message); }

 private:
  std::size_t& bytes_;
};

void Direct(benchmark::State& state) {
  tw::HttpClient client;
  tw::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(backend().port()) + "/api/ping";
  request.headers = {{"x-n8n-url", "http://127.0.0.1:5678"}, {tw::kTokenHeader, "token"}};
  for (auto _ : state) {
    auto response = client.send(request);
    if (response.status != 200) state.SkipWithError(response.error.c_str());
    benchmark::DoNotOptimize(response.body);
  }
}

void ThroughProxy(benchmark::State& state) {
  UiQueue ui;
  auto proxy = std::make_shared<const ApiProxy>(std::make_shared<tw::HttpClient>(),
                                                backend().port(), "token");
  PageBridge bridge(proxy, [&ui](std::function<void()> task) { ui.post(std::move(task)); });
  const std::string message = R"({"cmd":"api_proxy","method":"GET","path":"/api/ping","body":null,)"
                              R"("headers":{"x-n8n-url":"http://127.0.0.1:5678"}})";
  const std::string page = std::string(tw::shell::kAssetOrigin) + "/index.html";
  std::size_t bytes = 0;
  for (auto _ : state) {
    bridge.on_message(page, message, std::make_unique<CountingReply>(bytes));
    ui.run_one();
  }
  benchmark::DoNotOptimize(bytes);
}

BENCHMARK(Direct)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(ThroughProxy)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
