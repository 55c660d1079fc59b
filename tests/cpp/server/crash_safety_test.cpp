// The real backend killed with -9 while writers keep it busy (model switches
// with their change log, custom models, price table, and usage-ledger scans of
// n8n stand-ins): after a
// restart the database is sound and every write that was acknowledged is there.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "ledger_fake_n8n.h"
#include "support/fake_n8n.h"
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
  int prices = 0;          // the serial of the last price table acknowledged
  int64_t executions = 0;  // executions 1 to this are in a scan's acknowledged totals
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

// The first column of every row `sql` gives, read straight from the file.
std::vector<std::string> column_of(const std::filesystem::path& file, const char* sql) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  sqlite3_stmt* prepared = nullptr;
  if (opened != SQLITE_OK || sqlite3_prepare_v2(raw, sql, -1, &prepared, nullptr) != SQLITE_OK) {
    return {"cannot read: " + std::string(sqlite3_errmsg(raw))};
  }
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> query(prepared,
                                                                         sqlite3_finalize);
  std::vector<std::string> column;
  while (sqlite3_step(prepared) == SQLITE_ROW) {
    column.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0)));
  }
  return column;
}

// One workflow whose chat model each write switches; n8n keeps what it is sent.
class WorkflowN8n {
 public:
  WorkflowN8n() {
    auto& s = fake.server();
    s.Get("/api/v1/workflows/w1", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(workflow_.dump(), "application/json");
    });
    s.Put("/api/v1/workflows/w1", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      workflow_["nodes"] = json::parse(req.body)["nodes"];
      res.set_content(workflow_.dump(), "application/json");
    });
    fake.start();
  }

  static json switched_to(const std::string& model) {
    return {{"name", "Support"},
            {"nodes", nodes(model)},
            {"connections", json::object()},
            {"settings", json::object()}};
  }

 private:
  static json nodes(const std::string& model) {
    return json::array({{{"name", "Chat"},
                         {"type", "@n8n/n8n-nodes-langchain.lmChatOpenAi"},
                         {"parameters", {{"model", model}}}}});
  }

  std::mutex mutex_;
  json workflow_ = {{"id", "w1"},
                    {"name", "Support"},
                    {"nodes", nodes("gpt-4o")},
                    {"connections", json::object()}};

 public:
  // Declared last: its handler threads use the members above until it stops.
  test::FakeN8n fake;
};

constexpr int kPrompt = 10, kCompletion = 5;
const json kNodeMap = {
    {"nodeMap", {{"Summary Model", {{"providerKey", "lmChatOpenAi"}, {"model", "gpt-4o-mini"}}}}}};

TEST(CrashSafety, EveryAcknowledgedWriteSurvivesKillNine) {
  test::TempDir dir;
  const int port = test::free_port();
  test::ExecutionsN8n n8n;
  WorkflowN8n workflow_n8n;
  const httplib::Headers workflow_headers = {{"x-n8n-url", workflow_n8n.fake.url()},
                                             {"x-n8n-api-key", test::FakeN8n::kKey}};
  const httplib::Headers n8n_headers = {{"x-n8n-url", n8n.url()},
                                        {"x-n8n-api-key", test::FakeN8n::kKey}};
  const int64_t first_start = now_epoch_ms() - 24 * 3600 * 1000;
  std::atomic<int64_t> executions = 0;
  std::atomic<int> price_tables = 0;
  Acknowledged acked;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    test::ServerProcess server(port, dir.path());
    httplib::Client probe("127.0.0.1", port);
    ASSERT_TRUE(test::wait_for(probe, "/api/pricing"));
    const std::string tag = std::to_string(round) + "-";
    const int64_t scanned_before = acked.executions;
    std::vector<std::jthread> writers;
    writers.push_back(writer(port, [&](httplib::Client& client, int n) {
      const std::string model = "switch-" + tag + std::to_string(n);
      auto res = client.Put("/api/workflows/w1", workflow_headers,
                            WorkflowN8n::switched_to(model).dump(), "application/json");
      if (!res) return false;
      std::lock_guard lock(acked.mutex);
      if (res->status == 200) acked.changes.insert(model);
      return true;
    }));
    writers.push_back(writer(port, [&](httplib::Client& client, int n) {
      // A provider keeps only its 30 latest models, by design: each gets 20 here.
      const std::string model = "model-" + tag + std::to_string(n);
      const json body = {{"providerKey", "provider-" + tag + std::to_string(n / 20)},
                         {"modelName", model}};
      auto res = client.Post("/api/custom-models", body.dump(), "application/json");
      if (!res) return false;
      std::lock_guard lock(acked.mutex);
      if (res->status == 200) acked.models.insert(model);
      return true;
    }));
    writers.push_back(writer(port, [&](httplib::Client& client, int) {
      const int serial = ++price_tables;
      const json table = {
          {"exact", {{"priced-" + std::to_string(serial), {{"in", 1}, {"out", 1}}}}},
          {"rules", json::array()}};
      auto res = client.Put("/api/pricing", table.dump(), "application/json");
      if (!res) return false;
      std::lock_guard lock(acked.mutex);
      if (res->status == 200) acked.prices = serial;
      return true;
    }));
    writers.push_back(writer(port, [&](httplib::Client& client, int) {
      // One more execution in n8n, then a scan that writes it to the ledger.
      const int64_t id = ++executions;
      n8n.put(test::summarizer_run(id, "wf1", first_start + id * 1000, "gpt-4o-mini", kPrompt,
                                   kCompletion));
      auto res = client.Post("/api/stats/wf1?range=180d&fresh=1", n8n_headers, kNodeMap.dump(),
                             "application/json");
      if (!res) return false;
      const json reply = json::parse(res->body, nullptr, false);
      std::lock_guard lock(acked.mutex);
      if (res->status == 200 && reply.contains("tokens") &&
          reply["tokens"]["total"] == id * (kPrompt + kCompletion)) {
        acked.executions = id;
      }
      return true;
    }));
    // A scan takes longest: each kill comes after one was acknowledged, at a point
    // that differs from round to round.
    for (int wait = 0; wait < 1000; ++wait) {
      std::lock_guard lock(acked.mutex);
      if (acked.executions > scanned_before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 50 * (round % 5)));
    server.stop(SIGKILL);
  }

  const auto database = dir.path() / "data" / "tokenwarden.db";
  EXPECT_EQ(column_of(database, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  test::ServerProcess server(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(test::wait_for(client, "/api/pricing"));
  ASSERT_FALSE(acked.changes.empty());
  ASSERT_FALSE(acked.models.empty());
  ASSERT_GT(acked.prices, 0);
  ASSERT_GT(acked.executions, 0);

  std::set<std::string> stored_changes;
  for (const auto& entry : json::parse(client.Get("/api/changelog")->body)) {
    stored_changes.insert(entry.at("to").get<std::string>());
  }
  for (const auto& model : acked.changes) EXPECT_TRUE(stored_changes.contains(model)) << model;

  const std::string models = client.Get("/api/custom-models")->body;
  for (const auto& model : acked.models) {
    EXPECT_NE(models.find("\"" + model + "\""), std::string::npos) << model;
  }
  // The table in force is the last acknowledged one, or one sent after it whose
  // answer the kill cut off.
  const json prices = json::parse(client.Get("/api/pricing")->body);
  ASSERT_EQ(prices.at("exact").size(), 1u);
  const std::string in_force = prices.at("exact").begin().key();
  EXPECT_GE(std::stoi(in_force.substr(in_force.rfind('-') + 1)), acked.prices) << in_force;

  std::set<std::string> read;
  for (auto& id : column_of(database, "SELECT execution_id FROM ledger_runs WHERE state = 2"))
    read.insert(std::move(id));
  for (int64_t id = 1; id <= acked.executions; ++id) {
    EXPECT_TRUE(read.contains(std::to_string(id))) << "execution " << id;
  }
}

}  // namespace
}  // namespace tw
