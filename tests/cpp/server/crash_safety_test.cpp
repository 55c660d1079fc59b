// The real backend killed with -9 while writers keep it busy: after a restart the
// database is sound and every write that was acknowledged is there.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "support/free_port.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using nlohmann::json;

// What the server acknowledged, by kind of write.
struct Acknowledged {
  std::mutex mutex;
  std::set<std::string> changes, models;
  std::string prices;  // the model of the last price table acknowledged
};

// One writer: sends write `n` = 0, 1, ... until stopped and notes each 200.
using Write = std::function<bool(httplib::Client&, int n)>;

std::jthread writer(int port, Write write) {
  return std::jthread([port, write = std::move(write)](std::stop_token stop) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    for (int n = 0; !stop.stop_requested() && write(client, n); ++n) {
    }
  });
}

std::string integrity_of(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    if (sqlite3_step(check) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return result;
}

TEST(CrashSafety, EveryAcknowledgedWriteSurvivesKillNine) {
  test::TempDir dir;
  const int port = test::free_port();
  Acknowledged acked;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test::ServerProcess server(port, dir.path());
    httplib::Client probe("127.0.0.1", port);
    ASSERT_TRUE(test::wait_for(probe, "/api/pricing"));
    const std::string tag = std::to_string(round) + "-";
    std::vector<std::jthread> writers;
    writers.push_back(writer(port, [&](httplib::Client& client, int n) {
      const std::string node = "node-" + tag + std::to_string(n);
      const json body = {{"entries",
                          {{{"workflowId", "w"},
                            {"nodeName", node},
                            {"field", "model"},
                            {"from", "a"},
                            {"to", "b"}}}}};
      auto res = client.Post("/api/changelog", body.dump(), "application/json");
      if (!res) return false;
      std::lock_guard lock(acked.mutex);
      if (res->status == 200) acked.changes.insert(node);
      return true;
    }));
    writers.push_back(writer(port, [&](httplib::Client& client, int n) {
      // A provider of its own for each: the list keeps only a provider's latest models.
      const std::string model = "model-" + tag + std::to_string(n);
      const json body = {{"providerKey", "provider-" + tag + std::to_string(n)},
                         {"modelName", model}};
      auto res = client.Post("/api/custom-models", body.dump(), "application/json");
      if (!res) return false;
      std::lock_guard lock(acked.mutex);
      if (res->status == 200) acked.models.insert(model);
      return true;
    }));
    writers.push_back(writer(port, [&](httplib::Client& client, int n) {
      const std::string model = "priced-" + tag + std::to_string(n);
      const json table = {{"exact", {{model, {{"in", n}, {"out", 1}}}}}, {"rules", json::array()}};
      auto res = client.Put("/api/pricing", table.dump(), "application/json");
      if (!res) return false;
      std::lock_guard lock(acked.mutex);
      if (res->status == 200) acked.prices = model;
      return true;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    server.stop(SIGKILL);
  }

  EXPECT_EQ(integrity_of(dir.path() / "data" / "tokenwarden.db"), "ok");
  test::ServerProcess server(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(test::wait_for(client, "/api/pricing"));
  ASSERT_FALSE(acked.changes.empty());
  ASSERT_FALSE(acked.models.empty());
  ASSERT_FALSE(acked.prices.empty());

  std::set<std::string> stored_changes;
  for (const auto& entry : json::parse(client.Get("/api/changelog")->body)) {
    stored_changes.insert(entry.at("nodeName").get<std::string>());
  }
  for (const auto& node : acked.changes) EXPECT_TRUE(stored_changes.contains(node)) << node;

  const std::string models = client.Get("/api/custom-models")->body;
  for (const auto& model : acked.models) {
    EXPECT_NE(models.find("\"" + model + "\""), std::string::npos) << model;
  }
  // The table in force is the last acknowledged one, or one sent after it whose
  // answer the kill cut off.
  const json prices = json::parse(client.Get("/api/pricing")->body);
  ASSERT_EQ(prices.at("exact").size(), 1u);
  const std::string in_force = prices.at("exact").begin().key();
  const auto serial = [](const std::string& model) {
    return std::stoi(model.substr(model.rfind('-') + 1));
  };
  EXPECT_EQ(in_force.substr(0, in_force.rfind('-')),
            acked.prices.substr(0, acked.prices.rfind('-')));
  EXPECT_GE(serial(in_force), serial(acked.prices));
}

}  // namespace
}  // namespace tw
