// The service's monitoring face, served by the real backend: its own facts,
// the metrics behind the token (as a header or the Bearer credential
// Prometheus sends), and the probes that need none.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/time_util.h"
#include "server/metrics/exposition.h"
#include "support/backend_fixture.h"
#include "support/exposition_parser.h"
#include "support/switched_lease.h"

namespace tw {
namespace {

using test::BackendFixture;
using test::body_of;

// Passed both to the fixture and to the header cases, so the credentials sent match the one the
// backend was started with.
const std::string kToken = "s3cret-token";

// The fixture starts with no stored connections, so the count moves from 0 to 1 after the single
// add.
TEST(ServiceRoutes, TellTheStorageTheCollectorAndTheStoredConnections) {
  BackendFixture backend;
  auto client = backend.client();
  EXPECT_EQ(body_of(client.Get("/api/service")), nlohmann::json({{"version", kAppVersion},
                                                                 {"database", "sqlite"},
                                                                 {"collector", true},
                                                                 {"connections", 0}}));
  backend.connections().add("Prod", {"http://n8n.test", "key"});
  EXPECT_EQ(body_of(client.Get("/api/service"))["connections"], 1);
}

// Beside other services on one database: what this one's last round found.
TEST(ServiceRoutes, TheCollectorFlagIsTheLeasesLastAnswer) {
  test::TempDir dir;
  ServicesConfig config = BackendFixture::config_in(dir, {}, {});
  // The lease is built answering false and handed to Services through config.lease. The test can
  // then change its answer after Services exists.
  const auto lease = std::make_shared<test::SwitchedLease>(false);
  config.lease = lease;
  Services services(config);
  lease->hold();
  EXPECT_FALSE(services.runs_collector());
  // Changing granted is followed by another hold before the check, so the flag is read as the
  // answer of the most recent round.
  lease->granted = true;
  lease->hold();
  EXPECT_TRUE(services.runs_collector());
}

TEST(ServiceRoutes, MetricsNeedTheTokenAsHeaderOrBearerWhileProbesNeedNone) {
  struct Case {
    const char* path;
    const char* header;  // nullptr: none
    std::string value;
    int status;
  };
  // Bearer matches without regard to case and with extra spaces after it. A token with a suffix,
  // another scheme, or the bare word all get 401. /api/service needs the token too, while /healthz
  // and /readyz answer 200 even with a wrong credential.
  const Case cases[] = {
      {"/metrics", nullptr, "", 401},
      {"/metrics", "x-tokenwarden-token", kToken, 200},
      {"/metrics", "Authorization", "Bearer " + kToken, 200},
      {"/metrics", "Authorization", "bearer  " + kToken, 200},
      {"/metrics", "x-tokenwarden-token", "wrong", 401},
      {"/metrics", "Authorization", "Bearer wrong", 401},
      {"/metrics", "Authorization", "Bearer " + kToken + "x", 401},
      {"/metrics", "Authorization", "Basic " + kToken, 401},
      {"/metrics", "Authorization", "Bearer", 401},
      {"/api/service", nullptr, "", 401},
      {"/api/service", "Authorization", "Bearer " + kToken, 200},
      {"/healthz", nullptr, "", 200},
      {"/readyz", nullptr, "", 200},
      {"/readyz", "Authorization", "Bearer wrong", 200},
  };
  BackendFixture backend(kToken);
  auto client = backend.client();
  for (const Case& c : cases) {
    // Labels each failing expectation with the path, header and value it used.
    SCOPED_TRACE(std::string(c.path) + " " + (c.header ? c.header : "") + ": " + c.value);
    httplib::Headers headers;
    if (c.header) headers.emplace(c.header, c.value);
    const auto res = client.Get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Every refusal carries the same JSON error code.
    if (res->status == 401) {
      EXPECT_EQ(body_of(res)["error"], "unauthorized");
    }
    if (std::string(c.path) == "/metrics" && res->status == 200) {
      EXPECT_EQ(res->get_header_value("Content-Type"), kExpositionContentType);
    }
  }
}

TEST(ServiceRoutes, WithoutATokenMetricsAreGuardedAsTheApiIs) {
  BackendFixture backend;
  auto client = backend.client();
  // The backend has no token here, so a plain request from loopback gets the metrics.
  EXPECT_EQ(client.Get("/metrics")->status, 200);
  // Only the service's own loopback address, as for /api/: no DNS rebinding.
  EXPECT_EQ(client.Get("/metrics", {{"Host", "evil.test"}})->status, 403);
}

TEST(ServiceRoutes, MetricsParseAndMatchTheLedgerOfEachStoredConnection) {
  BackendFixture backend;
  auto client = backend.client();
  const auto stored = backend.connections().add("Team \"A\"", {"http://n8n.test", "key"});
  // Backslash, quotes and a newline in the workflow id, plus quotes in the connection name,
  // exercise label escaping through the exposition output and back through the test parser.
  const std::string nasty_id = "wf\\1 \"x\"\nend";
  ExecutionFacts run;
  run.head = {41, nasty_id, "success", "", "", "", now_epoch_ms()};
  run.data_read = true;
  LlmRunUsage usage;
  usage.node = "Model";
  usage.provider = "lmChatOpenAi";
  usage.model = "gpt-4o";
  // 2,000,000 prompt and 100,000 completion tokens give the expected cost of 2 × 2.5 + 0.1 × 10 =
  // 6 USD. This is the per-million rate of 2.5 in and 10 out that the check below assumes for
  // gpt-4o.
  usage.prompt = 2'000'000;
  usage.completion = 100'000;
  usage.total = 2'100'000;
  run.usage = {usage};
  run.custom_data = {{"customer", "Acme"}};
  // The run shares the stored connection's base URL, and the metrics label it with that
  // connection's id and name.
  backend.ledger().record({"http://n8n.test", nasty_id}, {run});
  // Requests of two routes, one with an identifier in its path.
  ASSERT_EQ(client.Get("/api/service")->status, 200);
  // The 400 answer still lands in the duration histogram, under the route pattern checked below.
  ASSERT_EQ(client.Get("/api/workflows/secret-id-123")->status, 400);

  const auto res = client.Get("/metrics");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto metrics = test::parse_exposition(res->body);
  // After parsing, labels compare against the raw, unescaped name and id.
  const std::map<std::string, std::string> series = {{"connection_id", std::to_string(stored.id)},
                                                     {"connection", "Team \"A\""},
                                                     {"workflow_id", nasty_id}};
  EXPECT_EQ(metrics.sum("tokenwarden_runs_total", series), 1);
  EXPECT_EQ(metrics.sum("tokenwarden_tokens_total", {{"workflow_id", nasty_id}, {"kind", "input"}}),
            2'000'000);
  EXPECT_NEAR(metrics.sum("tokenwarden_cost_usd", series), 2 * 2.5 + 0.1 * 10, 1e-9);
  // Custom data series appear only when a customData query parameter asks for them.
  EXPECT_TRUE(metrics.find("tokenwarden_custom_data_runs_total").empty());
  EXPECT_EQ(metrics.types.count("tokenwarden_collector_rounds_total"), 1u);
  EXPECT_EQ(metrics.sum("tokenwarden_connection_failing"), 0);
  // Durations by the route's pattern: the identifier never becomes a label.
  EXPECT_EQ(metrics.sum("tokenwarden_http_request_duration_seconds_count",
                        {{"route", "/api/workflows/*"}, {"status_class", "4xx"}}),
            1);
  EXPECT_GE(metrics.sum("tokenwarden_http_request_duration_seconds_count",
                        {{"route", "/api/service"}, {"status_class", "2xx"}}),
            1);
  // The identifier from the request path must appear nowhere in the body, not only in labels.
  EXPECT_EQ(res->body.find("secret-id-123"), std::string::npos);

  // Asking for the customer key adds a series labelled key and value for the single Acme run.
  const auto by_customer = test::parse_exposition(client.Get("/metrics?customData=customer")->body);
  EXPECT_EQ(by_customer.sum("tokenwarden_custom_data_runs_total",
                            {{"key", "customer"}, {"value", "Acme"}}),
            1);
  // Eleven keys, k0 to k10, are refused with 400, and so is an empty key.
  std::string too_many = "/metrics?customData=k0";
  for (int i = 1; i <= 10; ++i) too_many += "&customData=k" + std::to_string(i);
  EXPECT_EQ(client.Get(too_many)->status, 400);
  EXPECT_EQ(client.Get("/metrics?customData=")->status, 400);
}

TEST(ServiceRoutes, ReadinessFailsOnceTheDatabaseFileIsGone) {
  BackendFixture backend;
  auto client = backend.client();
  ASSERT_EQ(client.Get("/readyz")->status, 200);
  // What the service would write now goes to a file no one can open again.
  for (const char* name : {"tokenwarden.db", "tokenwarden.db-wal", "tokenwarden.db-shm"}) {
    // The database file and its WAL and shared-memory companions are all removed, so readiness
    // reports 503 while liveness stays at 200.
    std::filesystem::remove(backend.dir().path() / name);
  }
  const auto res = client.Get("/readyz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(body_of(res)["error"], "database_unreachable");
  EXPECT_EQ(client.Get("/healthz")->status, 200);
}

}  // namespace
}  // namespace tw
