// GET and PUT /api/report-settings on the real backend: the record the page
// reads, secrets masked in replies and sealed in the database file, blank
// secrets that keep, refusals that store nothing.

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

// Each test gets its own backend and database directory, so every test starts from the defaults
// the first test reads.
class ReportSettingsRoutesTest : public ::testing::Test {
 protected:
  // A failed request or a non-200 status is recorded as a failure, but the body is still parsed
  // and returned for the caller's comparisons.
  json get() {
    auto res = backend.client().Get("/api/report-settings");
    EXPECT_TRUE(res && res->status == 200);
    return test::body_of(res);
  }
  // Returns the raw result so that refusal tests can read the status and the message body.
  httplib::Result put(const json& body) {
    return backend.client().Put("/api/report-settings", body.dump(), "application/json");
  }

  test::BackendFixture backend;
};

// Every field the page sends, with secrets whose last four characters reappear in the masked
// replies. The SMTP password contains spaces, which are dropped when stored.
const json kSaved = {{"enabled", true},
                     {"frequency", "weekly"},
                     {"time", "07:45"},
                     {"weekday", 5},
                     {"dayOfMonth", 3},
                     {"timezone", "Europe/Berlin"},
                     {"recipient", "boss@example.com"},
                     {"budgetMonthly", 42.5},
                     {"n8nUrl", "https://n8n.example.com"},
                     {"n8nApiKey", "n8n_api_secret_key_4321"},
                     {"smtp",
                      {{"host", "smtp.gmail.com"},
                       {"port", 465},
                       {"secure", true},
                       {"user", "me@gmail.com"},
                       {"pass", "abcd efgh ijkl mnop"},
                       {"from", "Reports <me@gmail.com>"}}},
                     {"email",
                      {{"provider", "smtp"},
                       {"apiKey", "re_api_secret_8765"},
                       {"from", ""},
                       {"domain", ""},
                       {"webhookUrl", ""}}}};

TEST_F(ReportSettingsRoutesTest, AFreshServiceAnswersTheDefaults) {
  const json fresh = get();
  EXPECT_EQ(fresh["enabled"], false);
  EXPECT_EQ(fresh["frequency"], "monthly");
  EXPECT_EQ(fresh["time"], "08:00");
  EXPECT_EQ(fresh["weekday"], 1);
  EXPECT_EQ(fresh["dayOfMonth"], 1);
  EXPECT_EQ(fresh["timezone"], "") << "not set yet: the page offers its own zone";
  EXPECT_EQ(fresh["n8nApiKey"], "");
  EXPECT_EQ(fresh["hasSmtpPass"], false);
  EXPECT_EQ(fresh["smtp"]["port"], 587);
  EXPECT_EQ(fresh["email"]["provider"], "");
  EXPECT_FALSE(fresh.contains("lastSent"));
  EXPECT_EQ(fresh["budgetCheckEverySeconds"], 60)
      << "budgets are checked after every collector round";
}

TEST_F(ReportSettingsRoutesTest, SavedSettingsComeBackMaskedAndSealedAtRest) {
  auto res = put(kSaved);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json reply = test::body_of(res);
  // The PUT reply equals a following GET, so the page can use either one.
  EXPECT_EQ(reply, get());
  EXPECT_EQ(reply["n8nApiKey"], "••••4321");
  EXPECT_EQ(reply["email"]["apiKey"], "••••8765");
  EXPECT_EQ(reply["hasSmtpPass"], true);
  EXPECT_EQ(reply["smtp"]["pass"], "");
  EXPECT_EQ(reply["smtp"]["from"], "Reports <me@gmail.com>");
  EXPECT_EQ(reply["weekday"], 5);
  EXPECT_EQ(reply["budgetMonthly"], 42.5);

  // The whole database file is read as bytes. The test passes only if no secret appears in it
  // character for character.
  const std::string file = read_file(backend.dir().path() / "tokenwarden.db");
  // The SMTP password is searched for without its spaces, because that is the form in which it is
  // stored.
  for (const char* secret : {"n8n_api_secret_key_4321", "re_api_secret_8765", "abcdefghijklmnop"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " is in the database in clear";
  }

  // The dialog saves again with its secret fields empty: the stored ones stay.
  json blank = kSaved;
  blank["n8nApiKey"] = "";
  blank["smtp"]["pass"] = "";
  blank["email"]["apiKey"] = "";
  // The time changes as well, so the second PUT carries a real change and its reply shows the new
  // time beside the kept secrets.
  blank["time"] = "09:00";
  res = put(blank);
  ASSERT_TRUE(res && res->status == 200);
  const json kept = test::body_of(res);
  EXPECT_EQ(kept["n8nApiKey"], "••••4321");
  EXPECT_EQ(kept["email"]["apiKey"], "••••8765");
  EXPECT_EQ(kept["hasSmtpPass"], true);
  EXPECT_EQ(kept["time"], "09:00");
}

TEST_F(ReportSettingsRoutesTest, RefusalsSayWhyAndStoreNothing) {
  ASSERT_EQ(put(kSaved)->status, 200);
  const json before = get();
  // json::update replaces top-level keys whole. The smtp case therefore replaces the entire smtp
  // object with one holding only port 0.
  const std::pair<json, const char*> cases[] = {
      {{{"timezone", "Not/AZone"}}, "Unknown time zone"},
      {{{"n8nUrl", "https://attacker.example"}, {"n8nApiKey", ""}},
       "enter the API key for the new address"},
      {{{"smtp", {{"port", 0}}}}, "1 to 65535"},
  };
  for (const auto& [change, message] : cases) {
    json body = kSaved;
    body.update(change);
    auto res = put(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << change.dump();
    EXPECT_NE(test::body_of(res)["message"].get<std::string>().find(message), std::string::npos)
        << res->body;
  }
  // A body that is not valid JSON is also answered with 400.
  auto res = backend.client().Put("/api/report-settings", "{", "application/json");
  EXPECT_EQ(res->status, 400);
  // GET still equals the reply taken before the refusals, so no refused PUT stored any part of its
  // change.
  EXPECT_EQ(get(), before);
}

}  // namespace
}  // namespace tw
