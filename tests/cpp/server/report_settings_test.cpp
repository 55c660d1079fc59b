// Report settings: what a change from the page may hold, blank secrets that
// keep the stored ones, the address changes that must bring their secret
// again, masking, and the sealed document.

#include "server/delivery/report_settings.h"

#include <gtest/gtest.h>

#include "server/delivery/field_syntax.h"
#include "server/delivery/settings_update.h"
#include "server/errors/domain_error.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// A fixed "now" passed to every update. Schedule tests compare schedule_since_ms against it.
constexpr int64_t kNow = 1'780'000'000'000;

// The record each update starts from: n8n, SMTP and API secrets, plus a schedule_since_ms of 5
// that differs from kNow, so a test can tell whether an update reset it.
ReportSettings stored() {
  ReportSettings s;
  s.n8n_url = "http://127.0.0.1:5678";
  s.n8n_api_key = "n8n_api_stored_key_7781";
  s.smtp.host = "smtp.example.com";
  s.smtp.user = "me@example.com";
  s.smtp.pass = "storedpass";
  s.provider = "smtp";
  s.api_key = "re_stored_api_key_9911";
  s.schedule_since_ms = 5;
  return s;
}

// Returns the refusal message, or "" when the update is accepted. Every refusal must be of kind
// kInvalidInput, and any other exception type escapes and fails the test.
std::string refusal(const Json& body) {
  try {
    updated_settings(stored(), body, kNow);
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind, ErrorKind::kInvalidInput);
    return e.what();
  }
  return "";
}

// 512 characters of CJK are 1,536 bytes: the limit counts characters.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Builds count distinct values, customer-0 upward, each capped at 1. 100 of them are accepted and
// 101 are refused.
Json many_caps(int count) {
  Json caps = Json::object();
  for (int i = 0; i < count; ++i) caps["customer-" + std::to_string(i)] = 1;
  return caps;
}

TEST(ReportSettingsTest, RefusesWhatCannotBeRight) {
  // Messages are matched by substring. budgetMonthly accepts 0 ("0 or more") while a per-value cap
  // of 0 is refused. weekday 1.5 is refused like 7. budgetByValue without budgetKey is refused
  // because stored() has no key.
  const std::pair<Json, const char*> cases[] = {
      {Json::array(), "JSON object"},
      {{{"enabled", "yes"}}, "\"enabled\" must be true or false"},
      {{{"frequency", "hourly"}}, "daily, weekly or monthly"},
      {{{"time", "8:00"}}, "HH:MM"},
      {{{"time", "24:00"}}, "HH:MM"},
      {{{"weekday", 7}}, "0 (Sunday) to 6"},
      {{{"weekday", 1.5}}, "0 (Sunday) to 6"},
      {{{"dayOfMonth", 29}}, "1 to 28"},
      {{{"dayOfMonth", 0}}, "1 to 28"},
      {{{"timezone", "Mars/Olympus_Mons"}}, "Unknown time zone \"Mars/Olympus_Mons\""},
      {{{"timezone", ""}}, "IANA name"},
      {{{"recipient", "nobody"}}, "recipient \"nobody\" is not an e-mail address"},
      {{{"recipient", "a@b.example\r\nBcc: all@victim.example"}}, "not an e-mail address"},
      {{{"budgetMonthly", -1}}, "0 or more"},
      {{{"budgetMonthly", "5"}}, "0 or more"},
      {{{"n8nUrl", "ftp://n8n.example"}}, "http:// or https://"},
      {{{"n8nUrl", "javascript:alert(1)"}}, "http:// or https://"},
      {{{"smtp", {{"port", 0}}}}, "1 to 65535"},
      {{{"smtp", {{"port", 70000}}}}, "1 to 65535"},
      {{{"smtp", {{"from", "reports"}}}}, "SMTP sender \"reports\""},
      {{{"smtp", "smtp.example.com"}}, "\"smtp\" must be an object"},
      {{{"email", {{"provider", "pigeon"}}}}, "Unknown send method"},
      {{{"email", {{"provider", "sendgrid"}, {"from", "reports"}}}}, "sender \"reports\""},
      {{{"email", {{"webhookUrl", "file:///etc/passwd"}}}}, "http:// or https://"},
      {{{"lang", "fr"}}, "zh or en"},
      {{{"budgetKey", 5}}, "\"budgetKey\" must be a text"},
      {{{"budgetKey", std::string(51, 'k')}}, "at most 50 bytes"},
      {{{"budgetByValue", {{"acme", 5}}}}, "need \"budgetKey\""},
      {{{"budgetKey", "customer"}, {"budgetByValue", Json::array()}}, "must be an object"},
      {{{"budgetKey", "customer"}, {"budgetByValue", many_caps(101)}}, "at most 100 values"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{"", 5}}}}, "1 to 512 characters"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{std::string(513, 'v'), 5}}}},
       "1 to 512 characters"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{repeated("客", 513), 5}}}},
       "1 to 512 characters"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{"acme", 0}}}}, "\"acme\" must be a number"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{"acme", -3}}}}, "above 0"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{"acme", "5"}}}}, "above 0"},
      {{{"budgetKey", "customer"}, {"budgetByValue", {{"acme", nullptr}}}}, "above 0"},
  };
  // An accepted body yields "", which contains none of these messages, so it fails the check.
  for (const auto& [body, message] : cases) {
    const std::string text = refusal(body);
    EXPECT_NE(text.find(message), std::string::npos) << body.dump() << " gave: " << text;
  }
}

// A sender left in a field of another transport is not sent anywhere: only
// the chosen transport's sender is checked, and switching to its transport
// checks it then.
TEST(ReportSettingsTest, OnlyTheChosenTransportsSenderIsChecked) {
  // With provider smtp, the API sender field is ignored.
  const Json hidden_api_from = {{"email", {{"provider", "smtp"}, {"from", "reports"}}}};
  EXPECT_EQ(refusal(hidden_api_from), "");
  const Json hidden_smtp_from = {
      {"smtp", {{"from", "reports"}}},
      {"email", {{"provider", "n8n-webhook"}, {"webhookUrl", "https://n8n.example/webhook/r"}}}};
  EXPECT_EQ(refusal(hidden_smtp_from), "");
  const Json resend_from_left = {{"smtp", {{"from", "reports"}}},
                                 {"email", {{"provider", "resend"}, {"from", "r@example.com"}}}};
  EXPECT_EQ(refusal(resend_from_left), "");
  // Choosing resend makes its sender field count, so "reports" is now refused.
  const Json switched = {{"email", {{"provider", "resend"}, {"from", "reports"}}}};
  EXPECT_NE(refusal(switched).find("The sender \"reports\""), std::string::npos);
}

// Each text field of tens of thousands of characters, shaped to make a
// backtracking matcher recurse once per character, is refused with a 400.
TEST(ReportSettingsTest, LongFieldsAreRefusedWithoutCrashing) {
  // Each field exceeds the 2048-byte limit about fifteen times over.
  const std::string local(30'000, 'a');
  const std::string address = local + "@example.com";
  const std::string url = "https://n8n.example/" + std::string(30'000, 'p');
  const Json cases[] = {
      {{"recipient", address}},
      {{"smtp", {{"from", address}}}},
      {{"email", {{"from", address}}}},
      {{"email", {{"webhookUrl", url}}}},
      {{"n8nUrl", url}},
      {{"smtp", {{"host", std::string(30'000, 'h')}}}},
      {{"timezone", std::string(30'000, 'z')}},
  };
  for (const Json& body : cases) {
    // On failure only the body's size is printed, rather than the 30 KB body itself.
    EXPECT_NE(refusal(body).find("at most 2048 bytes"), std::string::npos) << body.dump(0).size();
  }
  // The checks themselves stay loop-only at any length.
  EXPECT_FALSE(is_mail_address(address));
  EXPECT_FALSE(is_web_url(url));
  // Two 1,000-character labels are accepted here, so the mail check sets no label length. The SMTP
  // host check refuses a 64-character label.
  const std::string long_domain = "a@" + std::string(1'000, 'b') + "." + std::string(1'000, 'c');
  EXPECT_TRUE(is_mail_address(long_domain));
}

TEST(ReportSettingsTest, AddressShapes) {
  // Display-name and bare angle-bracket forms pass, and so does a domain without a dot. A trailing
  // CRLF, a space, a semicolon or a doubled @ or dot is refused.
  const std::pair<const char*, bool> mail[] = {
      {"a@b.example", true},
      {"Reports <r@b.example>", true},
      {"\"Q, R\" <r@b.example>", true},
      {"a@b", true},
      {"a@@b.example", false},
      {"a@b..example", false},
      {"a@.example", false},
      {"@b.example", false},
      {"a b@c.example", false},
      {"a@b.example\r\n", false},
      {"a;x@b.example", false},
      {"<a@b.example>", true},
  };
  for (const auto& [text, ok] : mail) EXPECT_EQ(is_mail_address(text), ok) << text;
  // The scheme is matched without regard to case. An empty host, a path that starts at once, or a
  // space anywhere is refused.
  const std::pair<const char*, bool> urls[] = {
      {"http://n8n.local", true},
      {"HTTPS://n8n.example/webhook/x?y=1", true},
      {"https://h:5678#frag", true},
      {"https://", false},
      {"https:///path", false},
      {"https://h/a b", false},
      {"ftp://h", false},
      {"http:/h", false},
  };
  for (const auto& [text, ok] : urls) EXPECT_EQ(is_web_url(text), ok) << text;
}

TEST(ReportSettingsTest, TheSmtpServerIsAHostNameOrAnIpLiteral) {
  // IPv6 literals pass with or without brackets. A port, a query, a user part, a leading hyphen,
  // an empty label or a control character is refused. The NUL row is built with an explicit length
  // so the byte really stays in the string.
  const std::pair<std::string, bool> hosts[] = {
      {"smtp.gmail.com", true},
      {"127.0.0.1", true},
      {"localhost", true},
      {"::1", true},
      {"[2001:db8::25]", true},
      {"mail-1.example.org", true},
      {"127.0.0.1#", false},
      {"host?x", false},
      {"host:25", false},
      {"a\r\nRCPT TO:<x>", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"-bad.example", false},
      {"a..b", false},
      {"[::1", false},
      {"user@host", false},
      {"host/path", false},
      {std::string(64, 'l') + ".example", false},
  };
  for (const auto& [host, ok] : hosts) {
    // A password comes with every host, because a changed host without one is refused for that
    // reason instead. Without it, this table would not test the host check.
    const std::string text = refusal({{"smtp", {{"host", host}, {"pass", "p"}}}});
    if (ok) {
      EXPECT_EQ(text, "") << host;
    } else {
      EXPECT_NE(text.find("host name"), std::string::npos) << host << " gave: " << text;
    }
  }
}

TEST(ReportSettingsTest, BlankSecretsKeepAndNewOnesReplace) {
  // An empty string and whitespace-only text both count as blank. The n8n URL with a trailing
  // slash counts as the stored address, so no new key is demanded.
  const Json blank = {{"n8nUrl", "http://127.0.0.1:5678/"},
                      {"n8nApiKey", ""},
                      {"smtp", {{"host", "smtp.example.com"}, {"pass", ""}}},
                      {"email", {{"provider", "resend"}, {"apiKey", "  "}}}};
  const ReportSettings kept = updated_settings(stored(), blank, kNow);
  EXPECT_EQ(kept.n8n_api_key, "n8n_api_stored_key_7781");
  EXPECT_EQ(kept.smtp.pass, "storedpass");
  EXPECT_EQ(kept.api_key, "re_stored_api_key_9911");
  EXPECT_EQ(kept.provider, "resend");

  // New secrets are trimmed at both ends, and the SMTP password also loses the spaces inside it.
  const Json fresh = {{"n8nApiKey", " new_key_123456 "},
                      {"smtp", {{"pass", "abcd efgh ijkl mnop"}}},
                      {"email", {{"apiKey", "re_new_key_000"}}}};
  const ReportSettings replaced = updated_settings(stored(), fresh, kNow);
  EXPECT_EQ(replaced.n8n_api_key, "new_key_123456");
  EXPECT_EQ(replaced.smtp.pass, "abcdefghijklmnop") << "app passwords lose their spaces";
  EXPECT_EQ(replaced.api_key, "re_new_key_000");
}

TEST(ReportSettingsTest, ANewAddressNeedsItsSecretAgain) {
  struct Case {
    Json body;
    const char* refusal;  // nullptr: accepted
  };
  // n8n addresses are compared after trimming: a trailing /api/v1, a doubled slash or a final
  // slash still names the stored server, so no key is required.
  const Case cases[] = {
      {{{"n8nUrl", "https://elsewhere.example"}}, "enter the API key for the new address"},
      {{{"n8nUrl", "https://elsewhere.example"}, {"n8nApiKey", "key_for_elsewhere"}}, nullptr},
      {{{"n8nUrl", "http://127.0.0.1:5678/api/v1"}}, nullptr},  // the same server
      {{{"n8nUrl", "http://127.0.0.1:5678//api/v1/"}}, nullptr},
      {{{"smtp", {{"host", "smtp.attacker.example"}}}}, "enter its password again"},
      {{{"smtp", {{"host", "smtp.other.example"}, {"pass", "otherpass"}}}}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = refusal(c.body);
    if (c.refusal) {
      EXPECT_NE(text.find(c.refusal), std::string::npos) << c.body.dump() << " gave: " << text;
    } else {
      EXPECT_EQ(text, "") << c.body.dump();
    }
  }
  // Nothing stored yet: nothing to protect.
  ReportSettings empty;
  EXPECT_EQ(updated_settings(empty, {{"n8nUrl", "https://elsewhere.example"}}, kNow).n8n_url,
            "https://elsewhere.example");
}

TEST(ReportSettingsTest, AChangedScheduleCountsItsSlotsFromNow) {
  // A recipient change keeps since at 5. Changing the time or enabling the schedule sets it to
  // kNow, so earlier slots are not sent.
  EXPECT_EQ(updated_settings(stored(), {{"recipient", "me@example.com"}}, kNow).schedule_since_ms,
            5);
  EXPECT_EQ(updated_settings(stored(), {{"time", "09:30"}}, kNow).schedule_since_ms, kNow);
  EXPECT_EQ(updated_settings(stored(), {{"enabled", true}}, kNow).schedule_since_ms, kNow);
}

TEST(ReportSettingsTest, BudgetsPerValueAreKeptReplacedAndCleared) {
  // The key is trimmed. Values are stored exactly as given, trailing space included, and a
  // 512-character CJK value passes.
  const ReportSettings set = updated_settings(
      stored(),
      {{"budgetKey", " customer "},
       {"budgetByValue", {{"acme", 25}, {"Globex GmbH ", 7.5}, {repeated("客", 512), 1}}}},
      kNow);
  EXPECT_EQ(set.budget_key, "customer");
  EXPECT_EQ(set.budget_by_value,
            (std::map<std::string, double>{
                {"acme", 25}, {"Globex GmbH ", 7.5}, {repeated("客", 512), 1}}))
      << "values are matched as n8n stored them, spaces and all";
  // nullopt means there is no last delivery to report.
  EXPECT_EQ(settings_reply(set, std::nullopt)["budgetByValue"]["acme"], 25);

  // An update without budgetByValue keeps the map. An empty key and an empty object clear both
  // fields.
  const ReportSettings kept = updated_settings(set, {{"budgetMonthly", 100}}, kNow);
  EXPECT_EQ(kept.budget_by_value, set.budget_by_value);
  EXPECT_EQ(updated_settings(set, {{"budgetByValue", many_caps(100)}}, kNow).budget_by_value.size(),
            100u);
  const ReportSettings cleared =
      updated_settings(set, {{"budgetKey", ""}, {"budgetByValue", Json::object()}}, kNow);
  EXPECT_EQ(cleared.budget_key, "");
  EXPECT_TRUE(cleared.budget_by_value.empty());

  // The budget key and caps survive a round trip through the sealed document.
  const SecretBox box(SealingKey::random());
  const ReportSettings back = settings_from_document(settings_document(set, box), box);
  EXPECT_EQ(back.budget_key, "customer");
  EXPECT_EQ(back.budget_by_value, set.budget_by_value);
}

TEST(ReportSettingsTest, RepliesMaskSecrets) {
  // The last four characters follow four dots. A five-character secret shows none, and an empty
  // one stays empty.
  EXPECT_EQ(masked("n8n_api_abcdef123456"), "••••3456");
  EXPECT_EQ(masked("short"), "••••");
  EXPECT_EQ(masked(""), "");
  // The SMTP password is never echoed, only whether one exists. The last delivery appears under
  // lastSent.
  const Json reply = settings_reply(stored(), LastSent{kNow, "sent", ""});
  EXPECT_EQ(reply["n8nApiKey"], "••••7781");
  EXPECT_EQ(reply["email"]["apiKey"], "••••9911");
  EXPECT_EQ(reply["smtp"]["pass"], "");
  EXPECT_EQ(reply["hasSmtpPass"], true);
  EXPECT_EQ(reply["lastSent"]["status"], "sent");
  EXPECT_EQ(reply.dump().find("storedpass"), std::string::npos);
  EXPECT_EQ(reply.dump().find("stored_key"), std::string::npos);
}

TEST(ReportSettingsTest, TheRelaySecretGoesOnlyToItsOwnWebhook) {
  // The relay secret is passed on only while webhook_url equals the relay's own webhook URL. Any
  // other URL gets an empty secret.
  ReportSettings s = stored();
  s.provider = "n8n-webhook";
  s.relay = {"http://127.0.0.1:5678/webhook/tokenwarden-relay-1", "relay-secret"};
  s.webhook_url = s.relay.webhook_url;
  EXPECT_EQ(mail_settings_of(s).relay_secret, "relay-secret");
  s.webhook_url = "https://elsewhere.example/webhook/x";
  EXPECT_EQ(mail_settings_of(s).relay_secret, "");
  EXPECT_EQ(mail_settings_of(s).webhook_url, "https://elsewhere.example/webhook/x");
}

TEST(ReportSettingsTest, TheDocumentHoldsSecretsSealed) {
  const SecretBox box(SealingKey::random());
  ReportSettings settings = stored();
  settings.relay = {"http://127.0.0.1:5678/webhook/x", "relay-secret-value"};
  // The serialized document is searched for each secret, including the relay secret.
  const Json document = settings_document(settings, box);
  for (const char* secret : {"storedpass", "stored_key", "relay-secret-value"}) {
    EXPECT_EQ(document.dump().find(secret), std::string::npos) << secret;
  }
  const ReportSettings back = settings_from_document(document, box);
  EXPECT_EQ(back.n8n_api_key, settings.n8n_api_key);
  EXPECT_EQ(back.smtp.pass, settings.smtp.pass);
  EXPECT_EQ(back.api_key, settings.api_key);
  EXPECT_EQ(back.relay.secret, settings.relay.secret);
  EXPECT_EQ(back.smtp.host, settings.smtp.host);

  // Under another key (the old one lost) the secrets count as not stored.
  const ReportSettings lost = settings_from_document(document, SecretBox(SealingKey::random()));
  // Under a different key the secrets come back empty, with no exception thrown, while plain
  // fields such as the host keep their values.
  EXPECT_EQ(lost.n8n_api_key, "");
  EXPECT_EQ(lost.smtp.pass, "");
  EXPECT_EQ(lost.smtp.host, "smtp.example.com");
}

}  // namespace
}  // namespace tw
