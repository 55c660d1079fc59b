// The four mail APIs and the n8n relay against local stand-ins that check each
// provider's documented request and answer with its documented reply, success
// and error alike. The APIs' stand-ins speak HTTPS with a test certificate.

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/http_client.h"
#include "server/mail/mail_transport.h"
#include "support/gzip_bomb.h"
#include "support/http_test_server.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using Json = nlohmann::json;

// Decodes standard base64 with libsodium into a buffer as long as the input, which decoding never
// exceeds, then trims it to the decoded length. Bad input yields a marker string, so a failed
// check prints something readable.
std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "<not base64>";
  }
  out.resize(length);
  return out;
}

// A recipient with a display name, a non-ASCII subject, both text and HTML, and two attachments,
// the second holding bytes that are not valid UTF-8. Together they test how each provider encodes
// binary content.
MailMessage sample_message() {
  return {
      "",
      "Ana <ana@example.org>",
      "账单 · March bill",
      "Total: $1.00",
      "<p>Total: <b>$1.00</b></p>",
      {{"billing-2025-03.csv", "text/csv", "\"period\",\"2025-03\"\n\"a\",\"b\""},
       {"billing-2025-03.xls", "application/vnd.ms-excel", "\xEF\xBB\xBF<html>\x01\xFF</html>"}}};
}

// What a stand-in saw of the request, as the test checks it.
struct Seen {
  std::string path, authorization, api_key, relay_secret;
  Json json;
  httplib::MultipartFormDataMap form;
};

struct ProviderCase {
  std::string provider;
  std::string path;
  std::function<void(MailSettings&, MailEndpoints&, const std::string& base)> point;
  int ok_status;
  std::string ok_body;
  int error_status;
  std::string error_body;
  std::string error_message;  // what the user must read
  // check inspects only the first request, the one answered with success.
  std::function<void(const Seen&, const MailMessage&)> check;
};

void expect_attachments(const Json& list, const char* name_key, const char* content_key,
                        const MailMessage& message) {
  // Attachments must arrive in order, with the same names and decoded bytes.
  ASSERT_EQ(list.size(), message.attachments.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i][name_key], message.attachments[i].filename);
    EXPECT_EQ(from_base64(list[i][content_key]), message.attachments[i].bytes);
  }
}

std::vector<ProviderCase> provider_cases() {
  return {
      {"resend", "/emails",
       [](MailSettings& s, MailEndpoints& e, const std::string& base) {
         s.api_key = "re_test_123";
         s.from = "Reports <reports@example.com>";
         e.resend = base;
       },
       200, R"({"id":"49a3999c-0ce1-4ea6-ab68-afcd6dc2e794"})", 422,
       R"({"statusCode":422,"message":"Invalid `from` field. The email address needs to follow the `email@example.com` or `Name <email@example.com>` format.","name":"validation_error"})",
       "Resend refused the mail (HTTP 422): Invalid `from` field.",
       [](const Seen& seen, const MailMessage& m) {
         EXPECT_EQ(seen.authorization, "Bearer re_test_123");
         EXPECT_EQ(seen.json["from"], "Reports <reports@example.com>");
         // Resend gets the recipient text unchanged, inside an array.
         EXPECT_EQ(seen.json["to"], Json::array({m.to}));
         EXPECT_EQ(seen.json["subject"], m.subject);
         EXPECT_EQ(seen.json["html"], m.html);
         EXPECT_EQ(seen.json["text"], m.text);
         expect_attachments(seen.json["attachments"], "filename", "content", m);
         EXPECT_EQ(seen.json["attachments"][0]["content_type"], "text/csv");
       }},
      {"sendgrid", "/v3/mail/send",
       [](MailSettings& s, MailEndpoints& e, const std::string& base) {
         s.api_key = "SG.test";
         s.from = "Reports <reports@example.com>";
         e.sendgrid = base;
       },
       202, "", 401,
       R"({"errors":[{"message":"The provided authorization grant is invalid, expired, or revoked","field":null,"help":null}]})",
       "SendGrid refused the mail (HTTP 401): The provided authorization grant is invalid",
       [](const Seen& seen, const MailMessage& m) {
         EXPECT_EQ(seen.authorization, "Bearer SG.test");
         // SendGrid, unlike Resend, gets both recipient and sender split into email and name.
         const Json to = {{"email", "ana@example.org"}, {"name", "Ana"}};
         EXPECT_EQ(seen.json["personalizations"], Json::array({{{"to", Json::array({to})}}}));
         EXPECT_EQ(seen.json["from"],
                   Json({{"email", "reports@example.com"}, {"name", "Reports"}}));
         EXPECT_EQ(seen.json["subject"], m.subject);
         EXPECT_EQ(seen.json["content"], Json::array({{{"type", "text/plain"}, {"value", m.text}},
                                                      {{"type", "text/html"}, {"value", m.html}}}));
         expect_attachments(seen.json["attachments"], "filename", "content", m);
         EXPECT_EQ(seen.json["attachments"][1]["type"], "application/vnd.ms-excel");
         EXPECT_EQ(seen.json["attachments"][1]["disposition"], "attachment");
       }},
      {"mailgun", "/v3/mg.example.com/messages",
       [](MailSettings& s, MailEndpoints& e, const std::string& base) {
         s.api_key = "key-test";
         s.from = "reports@mg.example.com";
         s.domain = "mg.example.com";
         e.mailgun = base;
       },
       200, R"({"id":"<20250301.1@mg.example.com>","message":"Queued. Thank you."})", 400,
       R"({"message":"'from' parameter is not a valid address. please check documentation"})",
       "Mailgun refused the mail (HTTP 400): 'from' parameter is not a valid address.",
       [](const Seen& seen, const MailMessage& m) {
         EXPECT_EQ(seen.authorization, "Basic YXBpOmtleS10ZXN0");  // api:key-test
         // A missing field compares as "<missing>" instead of dereferencing end().
         const auto value = [&seen](const char* name) {
           const auto found = seen.form.find(name);
           return found == seen.form.end() ? std::string("<missing>") : found->second.content;
         };
         EXPECT_EQ(value("from"), "reports@mg.example.com");
         EXPECT_EQ(value("to"), m.to);
         EXPECT_EQ(value("subject"), m.subject);
         EXPECT_EQ(value("text"), m.text);
         EXPECT_EQ(value("html"), m.html);
         // Mailgun gets raw bytes as repeated attachment parts. equal_range on the multimap keeps
         // them in insertion order, so i follows the message's order.
         const auto [first, last] = seen.form.equal_range("attachment");
         ASSERT_EQ(std::distance(first, last), 2);
         size_t i = 0;
         for (auto it = first; it != last; ++it, ++i) {
           EXPECT_EQ(it->second.filename, m.attachments[i].filename);
           EXPECT_EQ(it->second.content_type, m.attachments[i].content_type);
           EXPECT_EQ(it->second.content, m.attachments[i].bytes);
         }
       }},
      {"brevo", "/v3/smtp/email",
       [](MailSettings& s, MailEndpoints& e, const std::string& base) {
         s.api_key = "xkeysib-test";
         s.from = "reports@example.com";
         e.brevo = base;
       },
       201, R"({"messageId":"<202503010000.12345@smtp-relay.mailin.fr>"})", 401,
       R"({"code":"unauthorized","message":"Key not found"})",
       "Brevo refused the mail (HTTP 401): Key not found",
       [](const Seen& seen, const MailMessage& m) {
         // Brevo takes the key in an api-key header, not in Authorization.
         EXPECT_EQ(seen.api_key, "xkeysib-test");
         EXPECT_EQ(seen.json["sender"], Json({{"email", "reports@example.com"}}));
         EXPECT_EQ(seen.json["to"], Json::array({{{"email", "ana@example.org"}, {"name", "Ana"}}}));
         EXPECT_EQ(seen.json["subject"], m.subject);
         EXPECT_EQ(seen.json["htmlContent"], m.html);
         EXPECT_EQ(seen.json["textContent"], m.text);
         expect_attachments(seen.json["attachment"], "name", "content", m);
       }},
  };
}

class MailApiTest : public ::testing::Test {
 protected:
  // dir is declared before certificates, which write their files into it.
  test::TempDir dir;
  test::TestCertificates certificates{dir.path()};
  HttpClient http;
};

// Each stand-in answers its documented success first, then its documented error.
TEST_F(MailApiTest, EachApiGetsItsDocumentedRequestAndItsErrorIsPassedOn) {
  for (const ProviderCase& c : provider_cases()) {
    SCOPED_TRACE(c.provider);
    // A new server for each provider, so its seen list starts empty.
    test::HttpsTestServer stand_in(certificates);
    std::mutex mutex;
    std::vector<Seen> seen;
    // Handlers run on the server's threads, so the shared vector is locked.
    stand_in.server().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      seen.push_back({req.path, req.get_header_value("Authorization"),
                      req.get_header_value("api-key"), "", Json::parse(req.body, nullptr, false),
                      req.files});
      // The first request gets the documented success; every later one gets the documented error.
      const bool first = seen.size() == 1;
      res.status = first ? c.ok_status : c.error_status;
      res.set_content(first ? c.ok_body : c.error_body, "application/json");
    });
    stand_in.start();
    MailSettings settings;
    settings.provider = c.provider;
    MailEndpoints endpoints;
    // Setting ca_file is what makes the client accept the test certificate.
    endpoints.ca_file = certificates.ca.string();
    c.point(settings, endpoints, stand_in.url(""));
    const auto transport = make_mail_transport(settings, endpoints, http);
    ASSERT_TRUE(transport);

    const MailMessage message = sample_message();
    // Sends twice: the first must succeed, and the second must fail with the provider's name,
    // status and message in the error.
    const MailResult sent = transport->send(message);
    EXPECT_TRUE(sent.ok) << sent.error;
    const MailResult refused = transport->send(message);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(c.error_message), std::string::npos) << refused.error;

    // Exactly two requests arrived, so the refused send was not retried, and the first one went to
    // the provider's documented path.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, c.path);
    c.check(seen[0], message);
  }
}

// Resend aimed at plain HTTP, or at HTTPS whose certificate the client was not told to accept,
// must fail with an error prefixed "Resend: ".
TEST_F(MailApiTest, ApisAreReachedOnlyOverTrustedHttps) {
  test::HttpTestServer plain;
  plain.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  plain.start();
  test::HttpsTestServer untrusted(certificates);
  untrusted.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  untrusted.start();
  MailSettings settings;
  settings.provider = "resend";
  settings.api_key = "re_test";
  settings.from = "reports@example.com";
  for (const std::string& base : {plain.url(), untrusted.url("")}) {
    SCOPED_TRACE(base);
    MailEndpoints endpoints;  // the system's authorities do not know the test one
    endpoints.resend = base;
    const MailResult result =
        make_mail_transport(settings, endpoints, http)->send(sample_message());
    EXPECT_FALSE(result.ok);
    // rfind from position 0 checks that the error starts with the prefix.
    EXPECT_EQ(result.error.rfind("Resend: ", 0), 0u) << result.error;
  }
}

TEST_F(MailApiTest, TheRelayGetsTheMailAsJsonWithItsSecret) {
  test::HttpTestServer n8n;  // the user's own n8n often speaks plain HTTP
  std::vector<Seen> seen;
  n8n.server().Post("/webhook/relay-path",
                    [&](const httplib::Request& req, httplib::Response& res) {
                      seen.push_back({req.path,
                                      "",
                                      "",
                                      req.get_header_value("X-Tokenwarden-Relay-Secret"),
                                      Json::parse(req.body, nullptr, false),
                                      {}});
                      // Answers 403 with n8n's JSON message when the secret header differs.
                      if (seen.back().relay_secret != "s3cret") {
                        res.status = 403;
                        res.set_content(R"({"code":403,"message":"Authorization data is wrong!"})",
                                        "application/json");
                        return;
                      }
                      res.set_content(R"({"message":"Workflow was started"})", "application/json");
                    });
  n8n.start();
  MailSettings settings;
  settings.provider = "n8n-webhook";
  settings.webhook_url = n8n.url() + "/webhook/relay-path";
  settings.relay_secret = "s3cret";
  const MailMessage message = sample_message();
  const MailResult sent = make_mail_transport(settings, {}, http)->send(message);
  EXPECT_TRUE(sent.ok) << sent.error;
  ASSERT_EQ(seen.size(), 1u);
  // The relay gets the recipient text as is, and each attachment as base64 under "base64" with its
  // contentType.
  EXPECT_EQ(seen[0].json["to"], message.to);
  EXPECT_EQ(seen[0].json["subject"], message.subject);
  EXPECT_EQ(seen[0].json["html"], message.html);
  EXPECT_EQ(seen[0].json["text"], message.text);
  expect_attachments(seen[0].json["attachments"], "filename", "base64", message);
  EXPECT_EQ(seen[0].json["attachments"][1]["contentType"], "application/vnd.ms-excel");

  // With a wrong secret, the error carries the status and the message from the reply body.
  settings.relay_secret = "guessed";
  const MailResult refused = make_mail_transport(settings, {}, http)->send(message);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "n8n relay refused the mail (HTTP 403): Authorization data is wrong!");
}

// A webhook answering 200 with a small gzip reply that expands to a gigabyte.
TEST_F(MailApiTest, AnExpandingReplyIsAFailureNotAGigabyte) {
  test::HttpTestServer n8n;
  n8n.server().Post("/webhook/relay-path", [](const httplib::Request&, httplib::Response& res) {
    // Static, so the compressed body is built only once, however many requests arrive.
    static const std::string bomb = test::gzip_bomb(256u << 20);
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/json");
  });
  n8n.start();
  MailSettings settings;
  settings.provider = "n8n-webhook";
  settings.webhook_url = n8n.url() + "/webhook/relay-path";
  const MailResult sent = make_mail_transport(settings, {}, http)->send(sample_message());
  // The reply is capped at 64 KiB; past that the send fails, because whether the mail went out
  // cannot be read from the reply.
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error,
            "n8n relay: the reply was larger than 64 KiB, so whether the mail went out is unknown");
}

TEST_F(MailApiTest, IncompleteSettingsGiveNoTransport) {
  // Each case starts from settings holding every field any provider needs and changes one thing,
  // so a null transport points at that single change.
  const auto settings_with = [](std::function<void(MailSettings&)> change) {
    MailSettings s;
    s.smtp.host = "smtp.example.com";
    s.smtp.user = "me@example.com";
    s.api_key = "key";
    s.from = "reports@example.com";
    s.domain = "mg.example.com";
    s.webhook_url = "https://n8n.example.com/webhook/x";
    change(s);
    return s;
  };
  const std::vector<std::pair<const char*, MailSettings>> cases = {
      {"unknown provider", settings_with([](MailSettings& s) { s.provider = "carrier-pigeon"; })},
      {"smtp without host", settings_with([](MailSettings& s) {
         s.provider = "smtp";
         s.smtp.host.clear();
       })},
      {"smtp without sender or user", settings_with([](MailSettings& s) {
         s.provider = "smtp";
         s.smtp.user.clear();
       })},
      {"smtp port 0", settings_with([](MailSettings& s) {
         s.provider = "smtp";
         s.smtp.port = 0;
       })},
      {"resend without key", settings_with([](MailSettings& s) {
         s.provider = "resend";
         s.api_key.clear();
       })},
      {"brevo without sender", settings_with([](MailSettings& s) {
         s.provider = "brevo";
         s.from.clear();
       })},
      {"mailgun without domain", settings_with([](MailSettings& s) {
         s.provider = "mailgun";
         s.domain.clear();
       })},
      {"relay without URL", settings_with([](MailSettings& s) {
         s.provider = "n8n-webhook";
         s.webhook_url.clear();
       })},
  };
  for (const auto& [name, settings] : cases) {
    EXPECT_EQ(make_mail_transport(settings, {}, http), nullptr) << name;
  }
  // The same full settings give a transport for each provider, which shows that the null results
  // above come from the single change.
  for (const char* provider : {"smtp", "resend", "sendgrid", "mailgun", "brevo", "n8n-webhook"}) {
    EXPECT_NE(make_mail_transport(
                  settings_with([provider](MailSettings& s) { s.provider = provider; }), {}, http),
              nullptr)
        << provider;
  }
}

}  // namespace
}  // namespace tw
