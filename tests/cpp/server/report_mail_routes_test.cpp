// The mail endpoints on the real backend, sending through the n8n webhook
// transport to a local stand-in: the test mail and a stored report, to the
// stored recipient or the one asked for, and a refusal passed on.

#include <gtest/gtest.h>

#include <mutex>

#include "ledger_fake_n8n.h"
#include "support/backend_fixture.h"
#include "support/http_test_server.h"

namespace tw {
namespace {

using nlohmann::json;

// Points the stored report settings at a webhook on a local test server, records every body the
// webhook receives and can make it refuse, so each test reads back exactly what the backend sent.
class ReportMailRoutesTest : public ::testing::Test {
 protected:
  ReportMailRoutesTest() {
    webhook.server().Post(
        "/webhook/relay", [this](const httplib::Request& req, httplib::Response& res) {
          // The handler runs on the server's own thread, so received is guarded by the same mutex
          // that last_received takes.
          std::lock_guard lock(mutex);
          received.push_back(json::parse(req.body));
          // While refuse is set, the relay answers 500 with a message, which the refusal test
          // expects to see passed back to the caller.
          if (refuse) {
            res.status = 500;
            res.set_content(R"({"message":"Error in workflow"})", "application/json");
            return;
          }
          res.set_content(R"({"ok":true})", "application/json");
        });
    webhook.start();
    const json settings = {
        {"recipient", "default@example.com"},
        {"lang", "en"},
        {"email", {{"provider", "n8n-webhook"}, {"webhookUrl", webhook.url() + "/webhook/relay"}}}};
    // This PUT gives the backend a send method and a default recipient; without it the mail
    // endpoints would have nowhere to send.
    auto res = backend.client().Put("/api/report-settings", settings.dump(), "application/json");
    EXPECT_EQ(res->status, 200) << res->body;
  }

  httplib::Result post(const std::string& path, const json& body) {
    // The n8n headers name the test n8n's URL and key, which the report endpoints take as the
    // instance to read.
    return backend.client().Post(path.c_str(), test::n8n_headers(n8n.url(), test::FakeN8n::kKey),
                                 body.dump(), "application/json");
  }

  json last_received() {
    std::lock_guard lock(mutex);
    // With nothing received this returns a null json; indexing it by key gives null, so an
    // expectation fails rather than the test crashing.
    return received.empty() ? json() : received.back();
  }

  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
  test::HttpTestServer webhook;
  std::mutex mutex;
  // Each JSON body the relay got, in arrival order.
  std::vector<json> received;
  bool refuse = false;
};

TEST_F(ReportMailRoutesTest, TheTestMailGoesToTheStoredRecipientOrTheOneAsked) {
  // An empty body sends to the stored recipient.
  auto res = post("/api/reports/test-email", json::object());
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(last_received()["to"], "default@example.com");
  EXPECT_EQ(last_received()["subject"], "Tokenwarden test email");

  // A recipient in the body takes the place of the stored one for this send only.
  res = post("/api/reports/test-email", {{"recipient", "other@example.com"}});
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(last_received()["to"], "other@example.com");
}

// The settings form is tried as it stands and never stored: its recipient and
// language are used, a wrong field is refused, and the stored settings stay.
TEST_F(ReportMailRoutesTest, TheTestMailTriesTheFormWithoutStoringIt) {
  const json form = {
      {"recipient", "form@example.com"},
      {"lang", "zh"},
      {"email", {{"provider", "n8n-webhook"}, {"webhookUrl", webhook.url() + "/webhook/relay"}}}};
  // The form's recipient and its zh language are used for this one mail, as the address and the
  // subject show.
  auto res = post("/api/reports/test-email", {{"settings", form}});
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(last_received()["to"], "form@example.com");
  EXPECT_NE(last_received()["subject"].get<std::string>().find("测试"), std::string::npos)
      << last_received()["subject"];

  // A form whose recipient is not an address is refused with 400 before anything is sent.
  res = post("/api/reports/test-email", {{"settings", {{"recipient", "nobody"}}}});
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(test::body_of(res)["error"], "bad_request");

  // The stored settings still hold what the constructor put there.
  const json kept = test::body_of(backend.client().Get("/api/report-settings"));
  EXPECT_EQ(kept["recipient"], "default@example.com");
  EXPECT_EQ(kept["lang"], "en");
}

TEST_F(ReportMailRoutesTest, AStoredReportIsMailedWithItsExports) {
  n8n.add_workflow("wf1", "Ticket Summarizer", true);
  // One run an hour old, inside the 7-day range, gives the report a workflow to name.
  n8n.put(test::summarizer_run(1, "wf1", now_epoch_ms() - 3600 * 1000, "gpt-4o", 1000, 100));
  // The report has to exist first; its id forms the path of the email endpoint.
  const json record = test::body_of(post("/api/reports/generate", {{"rangeDays", 7}}));
  auto res = post("/api/reports/" + record["id"].get<std::string>() + "/email", json::object());
  ASSERT_EQ(res->status, 200) << res->body;
  const json mail = last_received();
  EXPECT_EQ(mail["to"], "default@example.com");
  // The attachments come in the order csv, xls, xlsx, so the xlsx sits at index 2.
  ASSERT_EQ(mail["attachments"].size(), 3u);
  EXPECT_EQ(mail["attachments"][0]["filename"],
            "billing-" + record["summary"]["label"].get<std::string>() + ".csv");
  EXPECT_EQ(mail["attachments"][2]["filename"],
            "billing-" + record["summary"]["label"].get<std::string>() + ".xlsx");
  EXPECT_NE(mail["text"].get<std::string>().find("Ticket Summarizer"), std::string::npos);
}

TEST_F(ReportMailRoutesTest, ARefusedSendingIsPassedOn) {
  // Set before the post, so the relay refuses this very send.
  refuse = true;
  auto res = post("/api/reports/test-email", json::object());
  // A response must have come back before its status can be read.
  ASSERT_TRUE(res);
  // A refusal by the relay becomes a 502 with error mail_failed, and the relay's own message is
  // carried in the reply.
  EXPECT_EQ(res->status, 502);
  EXPECT_EQ(test::body_of(res)["error"], "mail_failed");
  EXPECT_NE(res->body.find("Error in workflow"), std::string::npos) << res->body;
}

}  // namespace
}  // namespace tw
