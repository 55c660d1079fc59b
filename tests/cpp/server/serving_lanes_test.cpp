// Local answers (page files, prices, the change log) do not wait for slow n8n
// calls, silent clients or a client that opens connection after connection.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "common/unique_fd.h"
#include "support/backend_fixture.h"
#include "support/fake_n8n.h"
#include "support/raw_http.h"

namespace tw {
namespace {

// An n8n whose workflow list answers only once the test lets it.
class HeldN8n {
 public:
  HeldN8n() {
    n8n_.server().Get("/api/v1/workflows", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      res.set_content(R"({"data":[],"nextCursor":null})", "application/json");
    });
    n8n_.server().new_task_queue = [] { return new httplib::ThreadPool(64); };
    n8n_.start();
  }
  ~HeldN8n() { release(); }

  std::string url() const { return n8n_.url(); }
  // Waits a while for `count` calls to be held here.
  void wait_for_callers(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
  // Declared last: its handler threads wait on the members above until it stops.
  test::FakeN8n n8n_;
};

UniqueFd connect_to(int port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return socket;
}

std::string get_request(int port, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

TEST(ServingLanes, LocalAnswersDoNotWaitForSlowN8nOrSilentClients) {
  HeldN8n n8n;
  test::BackendFixture backend;
  const int port = backend.port();
  // More slow n8n calls than the service has workers for them, and more silent or
  // half-sent requests than that as well.
  constexpr int kSlowCalls = 60;
  std::vector<std::future<httplib::Result>> slow;
  for (int i = 0; i < kSlowCalls; ++i) {
    slow.push_back(std::async(std::launch::async, [&] {
      auto client = backend.client();
      client.set_read_timeout(60);
      return client.Get("/api/workflows", test::n8n_headers(n8n.url(), test::FakeN8n::kKey));
    }));
  }
  n8n.wait_for_callers(40);
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(connect_to(port));
    const std::string half = "GET /api/pricing HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (i % 2) ::send(silent.back().get(), half.data(), half.size(), MSG_NOSIGNAL);
  }

  for (const char* path : {"/app.js", "/api/pricing", "/api/changelog"}) {
    SCOPED_TRACE(path);
    auto client = backend.client();
    client.set_read_timeout(10);
    const auto res = client.Get(path);
    EXPECT_TRUE(res && res->status == 200);
  }

  n8n.release();
  for (auto& call : slow) {
    auto res = call.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

TEST(ServingLanes, OneClientCannotTakeEveryConnection) {
  test::BackendFixture backend;
  const int port = backend.port();
  std::vector<UniqueFd> held;
  for (int i = 0; i < 256; ++i) held.push_back(connect_to(port));
  const auto refused = test::raw_http(port, get_request(port, "/api/pricing"));
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("too_many_connections"), std::string::npos) << refused.body;

  held.clear();
  for (int i = 0; i < 100; ++i) {
    if (test::raw_http(port, get_request(port, "/api/pricing")).status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(test::raw_http(port, get_request(port, "/api/pricing")).status, 200);
}

}  // namespace
}  // namespace tw
