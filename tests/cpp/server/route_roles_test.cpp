// Who may call which route: every route against a viewer, an editor and an
// admin, each with a token of their own; refusals come before the handler
// runs, as a 403 that says what is missing.

#include <gtest/gtest.h>

#include "server/people/user_store.h"
#include "support/backend_fixture.h"
#include "support/fake_n8n.h"

namespace tw {
namespace {

using Json = nlohmann::json;

// Each test gets a backend whose service token is "service-token", plus one user per role; tokens
// maps each role to that user's token.
class RouteRolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& users = backend.services().users;
    // users.add returns the new user, and its token is kept so each role can call as itself.
    tokens[Role::kViewer] = users.add("vi", Role::kViewer).token;
    tokens[Role::kEditor] = users.add("ed", Role::kEditor).token;
    tokens[Role::kAdmin] = users.add("ad", Role::kAdmin).token;
  }

  // Every call carries the token in kTokenHeader. POST and PUT send an empty JSON object, and any
  // other method is sent as DELETE.
  httplib::Result send(const std::string& method, const std::string& path,
                       const std::string& token) {
    auto c = backend.client();
    const httplib::Headers headers = {{kTokenHeader, token}};
    if (method == "GET") return c.Get(path.c_str(), headers);
    if (method == "POST") return c.Post(path.c_str(), headers, "{}", "application/json");
    if (method == "PUT") return c.Put(path.c_str(), headers, "{}", "application/json");
    return c.Delete(path.c_str(), headers);
  }

  std::map<Role, std::string> tokens;
  test::BackendFixture backend{"service-token"};
};

TEST_F(RouteRolesTest, EachRouteNeedsItsLeastRole) {
  struct Case {
    const char* method;
    const char* path;
    Role least;
  };
  const Case cases[] = {
      {"GET", "/api/me", Role::kViewer},
      {"GET", "/api/workflows", Role::kViewer},
      {"GET", "/api/workflows/w1", Role::kViewer},
      {"PUT", "/api/workflows/w1", Role::kEditor},
      {"GET", "/api/credentials", Role::kViewer},
      {"GET", "/api/workflow-executions/w1", Role::kViewer},
      {"GET", "/api/recent-executions", Role::kViewer},
      {"GET", "/api/timeline", Role::kViewer},
      {"GET", "/api/running", Role::kViewer},
      {"POST", "/api/stats/w1", Role::kViewer},
      {"GET", "/api/usage/custom-data", Role::kViewer},
      {"GET", "/api/pricing", Role::kViewer},
      {"PUT", "/api/pricing", Role::kEditor},
      {"GET", "/api/custom-models", Role::kViewer},
      {"POST", "/api/custom-models", Role::kEditor},
      {"GET", "/api/changelog", Role::kViewer},
      {"GET", "/api/reports", Role::kViewer},
      {"GET", "/api/reports/9", Role::kViewer},
      {"GET", "/api/reports/9/xlsx", Role::kViewer},
      {"POST", "/api/reports/generate", Role::kEditor},
      {"POST", "/api/reports/generate-year", Role::kEditor},
      {"POST", "/api/reports/9/email", Role::kEditor},
      {"GET", "/api/report-settings", Role::kViewer},
      {"PUT", "/api/report-settings", Role::kAdmin},
      {"POST", "/api/reports/test-email", Role::kAdmin},
      {"POST", "/api/reports/n8n-email-setup", Role::kAdmin},
      {"GET", "/api/connections", Role::kViewer},
      {"POST", "/api/connections", Role::kAdmin},
      {"PUT", "/api/connections/9", Role::kAdmin},
      {"DELETE", "/api/connections/9", Role::kAdmin},
      {"GET", "/api/guards", Role::kViewer},
      {"GET", "/api/guards/trips", Role::kViewer},
      {"POST", "/api/guards/backtest", Role::kViewer},
      {"POST", "/api/guards", Role::kEditor},
      {"PUT", "/api/guards/9", Role::kEditor},
      {"DELETE", "/api/guards/9", Role::kEditor},
      {"POST", "/api/guards/trips/9/undo", Role::kEditor},
      {"GET", "/api/guards/settings", Role::kViewer},
      {"PUT", "/api/guards/settings", Role::kAdmin},
  };
  // An allowed role must get neither 401 nor 403, so a 400 or 404 from the handler on the empty
  // body or a missing id still passes. A role below the least one must get 403 with error
  // "forbidden_role".
  for (const auto& c : cases) {
    for (Role role : {Role::kViewer, Role::kEditor, Role::kAdmin}) {
      SCOPED_TRACE(std::string(c.method) + " " + c.path + " as " + role_name(role));
      auto res = send(c.method, c.path, tokens[role]);
      // The assert stops the test if the server gave no reply at all.
      ASSERT_TRUE(res);
      if (role_allows(role, c.least)) {
        EXPECT_NE(res->status, 403) << res->body;
        EXPECT_NE(res->status, 401) << res->body;
      } else {
        EXPECT_EQ(res->status, 403);
        EXPECT_EQ(test::body_of(res)["error"], "forbidden_role");
      }
    }
  }
}

TEST_F(RouteRolesTest, ARefusalSaysWhoAskedAndWhatItNeeds) {
  // An editor asks for the admin-only connection update. The message names the caller's role and
  // the role needed, and afterwards no connection is stored.
  auto res = send("PUT", "/api/connections/9", tokens[Role::kEditor]);
  ASSERT_EQ(res->status, 403);
  const Json body = test::body_of(res);
  EXPECT_EQ(body["message"], "An editor may not do this: it needs the admin role.");
  EXPECT_EQ(backend.connections().all().size(), 0u);

  // The viewer's refusal is asked for with Accept-Language zh. The check looks for the Chinese
  // role word in the localised message.
  auto zh = backend.client().Put("/api/pricing",
                                 {{kTokenHeader, tokens[Role::kViewer]}, {"Accept-Language", "zh"}},
                                 "{}", "application/json");
  ASSERT_EQ(zh->status, 403);
  EXPECT_NE(test::body_of(zh)["message"].get<std::string>().find("编辑者"), std::string::npos)
      << zh->body;
}

TEST_F(RouteRolesTest, TheServiceTokenIsAnAdminsAndNoTokenIsNobody) {
  // The service token is seen as a user named admin with the admin role. team is true here because
  // tokens and people are set up.
  EXPECT_EQ(test::body_of(send("GET", "/api/me", "service-token")),
            Json({{"name", "admin"}, {"role", "admin"}, {"team", true}}));
  EXPECT_EQ(test::body_of(send("GET", "/api/me", tokens[Role::kEditor])),
            Json({{"name", "ed"}, {"role", "editor"}, {"team", true}}));
  EXPECT_EQ(send("GET", "/api/me", "")->status, 401);
  // A token with one extra character is unknown, and so is the token of a user that has been
  // removed: both get 401.
  EXPECT_EQ(send("GET", "/api/me", tokens[Role::kViewer] + "x")->status, 401);
  backend.services().users.remove("vi");
  EXPECT_EQ(send("GET", "/api/me", tokens[Role::kViewer])->status, 401) << "removed: shut out";
}

TEST_F(RouteRolesTest, EveryWriteRecordsWhoMadeIt) {
  auto c = backend.client();
  const Json prices = {{"exact", {{"gpt-4o", {{"in", 1}, {"out", 2}}}}}, {"rules", Json::array()}};
  auto res = c.Put("/api/pricing", {{kTokenHeader, tokens[Role::kEditor]}}, prices.dump(),
                   "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  // The pricing write is recorded under the "pricing.user" settings key with the editor's name. A
  // write made with the service token is recorded as "admin".
  EXPECT_EQ(backend.services().settings.changed_by("pricing.user"), "ed");

  res = c.Put("/api/report-settings", {{kTokenHeader, "service-token"}}, "{}", "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(backend.report_settings().changed_by(), "admin");

  res = c.Put("/api/guards/settings", {{kTokenHeader, tokens[Role::kAdmin]}},
              R"({"webhookUrl":"https://hooks.example/x"})", "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(backend.services().settings.changed_by("guardSettings"), "ad");

  // The connection is stored directly, and its id is used as the rule's connectionId.
  const int64_t connection =
      backend.connections().add("n8n", N8nConnection{"http://n8n.example", "key"}).id;
  const Json rule = {{"name", "Runaway"},
                     {"connectionId", connection},
                     {"scope", {{"type", "workflow"}, {"workflowId", "w1"}}},
                     {"measure", {{"type", "cost"}, {"window", "10m"}}},
                     {"threshold", 2.5},
                     {"action", {{"type", "deactivate"}}},
                     {"cooldownMinutes", 60}};
  res = c.Post("/api/guards", {{kTokenHeader, tokens[Role::kEditor]}}, rule.dump(),
               "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  const int64_t id = test::body_of(res)["id"].get<int64_t>();
  EXPECT_EQ(backend.guards().store().changed_by(id), "ed");
  res = c.Put(("/api/guards/" + std::to_string(id)).c_str(), {{kTokenHeader, tokens[Role::kAdmin]}},
              rule.dump(), "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  // The admin's update replaces the recorded writer, so changed_by always names the latest writer.
  EXPECT_EQ(backend.guards().store().changed_by(id), "ad");
}

// The x-tokenwarden-connection header picks a stored connection by id. The call goes to that
// connection's address, using the key kept in the store.
TEST_F(RouteRolesTest, AStoredConnectionIsNamedByItsIdAndItsKeyStaysWithTheService) {
  test::FakeN8n n8n;
  n8n.server().Get("/api/v1/workflows/w1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"w1","name":"Support","nodes":[]})", "application/json");
  });
  n8n.start();
  const int64_t id =
      backend.connections().add("n8n", N8nConnection{n8n.url(), test::FakeN8n::kKey}).id;
  auto c = backend.client();
  auto res = c.Get("/api/workflows/w1", {{kTokenHeader, tokens[Role::kViewer]},
                                         {"x-tokenwarden-connection", std::to_string(id)}});
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(test::body_of(res)["name"], "Support");
  // The fake n8n records each request it gets; the last one must be the forwarded workflow fetch.
  EXPECT_EQ(n8n.requests().back(), "GET /api/v1/workflows/w1") << "with the stored key";

  res = c.Get("/api/connections", {{kTokenHeader, tokens[Role::kViewer]}});
  EXPECT_EQ(test::body_of(res)[0]["id"], id);
  // The connection list gives the id, but the stored key must appear nowhere in the reply body.
  EXPECT_EQ(res->body.find(test::FakeN8n::kKey), std::string::npos) << "a viewer sees no key";

  // Id 9 is not stored, so the reply is a 404 that names it. The id "x1", which is not a number,
  // also gets 404.
  res = c.Get("/api/workflows",
              {{kTokenHeader, tokens[Role::kViewer]}, {"x-tokenwarden-connection", "9"}});
  ASSERT_EQ(res->status, 404) << res->body;
  EXPECT_NE(res->body.find("No stored n8n connection 9"), std::string::npos);
  res = c.Get("/api/workflows",
              {{kTokenHeader, tokens[Role::kViewer]}, {"x-tokenwarden-connection", "x1"}});
  EXPECT_EQ(res->status, 404) << res->body;
}

// With no service token and no users, /api/me answers an admin with an empty name and team false,
// and writes pass. Adding the first user turns on token checks, so the same tokenless call then
// gets 401.
TEST(RouteRolesOpen, WithoutTokensAndPeopleTheLocalUserMayDoAll) {
  test::BackendFixture backend;
  EXPECT_EQ(test::body_of(backend.client().Get("/api/me")),
            Json({{"name", ""}, {"role", "admin"}, {"team", false}}));
  const auto res = backend.client().Put("/api/pricing", "{}", "application/json");
  EXPECT_NE(res->status, 401);
  EXPECT_NE(res->status, 403);
  backend.services().users.add("vi", Role::kViewer);
  EXPECT_EQ(backend.client().Get("/api/me")->status, 401) << "once people exist, tokens are asked";
}

}  // namespace
}  // namespace tw
