// Stopping the HTTP layer while clients keep sending: requests the gate is
// handing on must not reach worker pools that are being torn down.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "server/http/gated_server.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

TEST(GatedServerStop, StopsCleanlyWithRequestsInFlightOnBothLanes) {
  constexpr int kRounds = 3;
  constexpr int kClients = 8;
  constexpr int kAnswersBeforeStop = 50;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> answered{0};
    auto server = std::make_unique<GatedServer>(ServingLimits{});
    // One local and one outbound route, so that both worker pools are busy.
    server->Get("/index.html", [&](const httplib::Request&, httplib::Response& res) {
      ++answered;
      res.set_content("page", "text/plain");
    });
    server->Get("/api/workflows", [&](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(2ms);
      ++answered;
      res.set_content("[]", "application/json");
    });
    const int port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { server->listen_after_bind(); });

    std::atomic<bool> sending{true};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        while (sending) {
          if (!client.Get(c % 2 ? "/index.html" : "/api/workflows"))
            std::this_thread::sleep_for(1ms);
        }
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (answered < kAnswersBeforeStop && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(answered, kAnswersBeforeStop);

    server->stop();
    listener.join();
    server.reset();
    sending = false;
    for (auto& client : clients) client.join();
  }
}

}  // namespace
}  // namespace tw
