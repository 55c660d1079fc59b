// Memory benchmark: the real tokenwarden-server, as a child process, against a
// stand-in n8n whose every reply is about 250 KB of gzip expanding to 250 MiB of
// "{},{},…". Each n8n-reading endpoint is asked by several clients at once; the
// figure is the service's peak resident memory (VmHWM), meant to stay under
// 300 MB, and its resident memory once the replies are over.
//
// usage: reply_memory_bench [CLIENTS_PER_ENDPOINT]   (default 8)

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/free_port.h"
#include "support/gzip_bomb.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

const char* const kEndpoints[] = {"/api/workflows",         "/api/workflows/w1",
                                  "/api/credentials",       "/api/workflow-executions/w1?limit=100",
                                  "/api/recent-executions", "/api/running",
                                  "/api/timeline"};

// A line of /proc/<pid>/status, in MB.
double status_mb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

void serve_expanding_replies(httplib::Server& n8n, const std::string& reply) {
  n8n.new_task_queue = [] { return new httplib::ThreadPool(64); };
  n8n.Get(".*", [&reply](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(reply, "application/json");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::stoi(argv[1]) : 8;
  const std::string reply = tw::test::gzip_expanding_list(250u << 20);

  httplib::Server n8n;
  serve_expanding_replies(n8n, reply);
  const int n8n_port = n8n.bind_to_any_port("127.0.0.1");
  std::thread n8n_thread([&n8n] { n8n.listen_after_bind(); });
  const httplib::Headers headers = {{"x-n8n-url", "http://127.0.0.1:" + std::to_string(n8n_port)},
                                    {"x-n8n-api-key", "bench"}};

  tw::test::TempDir dir;
  const int port = tw::test::free_port();
  tw::test::ServerProcess server(port, dir.path());
  httplib::Client probe("127.0.0.1", port);
  tw::test::wait_for(probe, "/api/pricing/base");
  const pid_t pid = server.pid();
  const double start_mb = status_mb(pid, "VmRSS");

  std::printf(
      "reply_memory_bench: %zu KB of gzip expanding to 250 MiB per n8n reply, %d clients "
      "per endpoint\n",
      reply.size() >> 10, clients);
  for (const char* path : kEndpoints) {
    std::vector<std::thread> threads;
    std::vector<int> statuses(clients);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(120));
        auto res = client.Get(path, headers);
        statuses[i] = res ? res->status : 0;
      });
    }
    for (auto& thread : threads) thread.join();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    std::printf("  %-40s status %d  %7.0f ms  peak so far %6.1f MB\n", path, statuses[0], ms,
                status_mb(pid, "VmHWM"));
  }
  const double peak_mb = status_mb(pid, "VmHWM");
  std::printf("  service: %.1f MB at start, peak %.1f MB (target under 300), %.1f MB after\n",
              start_mb, peak_mb, status_mb(pid, "VmRSS"));
  n8n.stop();
  n8n_thread.join();
  return peak_mb < 300 ? 0 : 1;
}
