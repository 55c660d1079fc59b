// Report mail over SMTP to a real server on loopback (aiosmtpd) with a test
// certificate: STARTTLS and implicit TLS with AUTH required, what it received
// read back (headers, both bodies, the attachments against the exports), and
// the failures a user meets, each with a clear error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/http_client.h"
#include "server/mail/mail_transport.h"
#include "server/mail/smtp_transport.h"
#include "server/reports/report_export.h"
#include "server/reports/report_mail.h"
#include "support/https_test_server.h"
#include "support/smtp_test_server.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tw {
namespace {

using Json = nlohmann::json;
using test::SmtpServerOptions;
using test::SmtpTestServer;

// ordered_json keeps the key order of the shared export fixture as it stands in the file, and the
// same record feeds the mail and the exports it is compared with.
nlohmann::ordered_json fixture_record() {
  std::ifstream in(tw::test::source_tree() / "tests/shared/report_exports/record.json");
  return nlohmann::ordered_json::parse(in);
}

// An empty time_zone is passed through unchanged; only the first test sets one.
ReportMailOptions addressed(const std::string& to, const std::string& language = "en",
                            const std::string& time_zone = "") {
  ReportMailOptions options;
  options.to = to;
  options.language = language;
  options.time_zone = time_zone;
  return options;
}

// Members are built in declaration order: certificates writes into dir.path(), so dir must come
// first. The HttpClient is handed to every transport this fixture makes.
class MailSmtpTest : public ::testing::Test {
 protected:
  // The user and password here match those in settings_for, so AUTH succeeds unless a case changes
  // one side.
  SmtpServerOptions secured(const std::string& tls) const {
    SmtpServerOptions options;
    options.tls = tls;
    options.certificate = certificates.certificate;
    options.key = certificates.key;
    options.user = "reports@example.org";
    options.password = "app-password-1";
    return options;
  }
  // from is left unset, so the sender falls back to the SMTP user, as the first test checks. The
  // port is whatever the test server bound on loopback.
  MailSettings settings_for(const SmtpTestServer& server) const {
    MailSettings settings;
    settings.provider = "smtp";
    settings.smtp.host = "127.0.0.1";
    settings.smtp.port = server.port();
    settings.smtp.user = "reports@example.org";
    settings.smtp.pass = "app-password-1";
    return settings;
  }
  // With trust_test_ca false the endpoints carry no CA file, so the test certificate goes
  // unverified and the TLS handshake is expected to fail.
  MailResult send(const MailSettings& settings, const MailMessage& message,
                  bool trust_test_ca = true) {
    MailEndpoints endpoints;
    if (trust_test_ca) endpoints.ca_file = certificates.ca.string();
    return make_mail_transport(settings, endpoints, http)->send(message);
  }

  // The one message the server received, which came over TLS after AUTH.
  static std::filesystem::path sole_secure_delivery(const SmtpTestServer& server) {
    const auto received = server.received();
    // A wrong count is recorded but cannot end the test from this helper. Returning an empty path
    // lets each caller stop with ASSERT_FALSE(folder.empty()).
    EXPECT_EQ(received.size(), 1u);
    if (received.size() != 1) return {};
    const Json got = SmtpTestServer::summary(received[0]);
    EXPECT_TRUE(got["tls"]);
    EXPECT_EQ(got["authenticatedAs"], "reports@example.org");
    return received[0];
  }

  test::TempDir dir;
  test::TestCertificates certificates{dir.path()};
  HttpClient http;
  nlohmann::ordered_json record = fixture_record();
};

// Language "zh" selects the subject text checked below and the workbook passed to report_xls. The
// CSV is compared with report_csv, which takes no language. The xlsx is checked against the bytes
// the mail itself carried.
TEST_F(MailSmtpTest, StartTlsWithAuthDeliversTheReportMailWithItsExports) {
  SmtpTestServer server(secured("starttls"), dir.path() / "spool");
  const MailMessage mail =
      report_mail(record, addressed("Ana <ana@example.org>", "zh", "Asia/Singapore"));
  const MailResult result = send(settings_for(server), mail);
  ASSERT_TRUE(result.ok) << result.error;

  const auto folder = sole_secure_delivery(server);
  ASSERT_FALSE(folder.empty());
  const Json got = SmtpTestServer::summary(folder);
  // mailFrom is the envelope sender given in MAIL FROM, distinct from the From header checked
  // below.
  EXPECT_EQ(got["mailFrom"], "reports@example.org") << "from defaults to the user";
  EXPECT_EQ(got["rcptTos"], Json::array({"ana@example.org"}));
  const Json& headers = got["headers"];
  EXPECT_EQ(headers["From"], "reports@example.org");
  EXPECT_EQ(headers["To"], "Ana <ana@example.org>");
  EXPECT_EQ(headers["Subject"], mail.subject);
  EXPECT_EQ(headers["Subject"], "[Tokenwarden] 2025年3月月报：$42.30（估算）");
  EXPECT_TRUE(headers.contains("Date"));
  EXPECT_TRUE(headers.contains("Message-ID"));
  EXPECT_EQ(got["contentType"], "multipart/mixed");
  EXPECT_EQ(got["text"], mail.text);
  EXPECT_EQ(got["html"], mail.html);
  // Attachments arrive in the order csv, xls, xlsx, each named for the report month and carrying
  // its own content type.
  EXPECT_EQ(got["attachments"],
            Json::parse(R"([{"filename":"billing-2025-03.csv","contentType":"text/csv"},
                            {"filename":"billing-2025-03.xls","contentType":"application/vnd.ms-excel"},
                            {"filename":"billing-2025-03.xlsx","contentType":
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}])"));
  EXPECT_EQ(SmtpTestServer::file(folder / "files/billing-2025-03.csv"), report_csv(record));
  EXPECT_EQ(SmtpTestServer::file(folder / "files/billing-2025-03.xls"), report_xls(record, "zh"));
  EXPECT_EQ(SmtpTestServer::file(folder / "files/billing-2025-03.xlsx"), mail.attachments[2].bytes);
}

// secure = true picks implicit TLS on connect. A from with a display name yields the bare address
// as envelope sender, while the From header keeps the name.
TEST_F(MailSmtpTest, ImplicitTlsWithAuthSendsFromTheConfiguredSender) {
  SmtpTestServer server(secured("implicit"), dir.path() / "spool");
  MailSettings settings = settings_for(server);
  settings.smtp.secure = true;
  settings.smtp.from = "Billing Bot <billing@example.org>";
  const MailMessage mail = report_mail(record, addressed("ana@example.org"));
  const MailResult result = send(settings, mail);
  ASSERT_TRUE(result.ok) << result.error;

  const auto folder = sole_secure_delivery(server);
  ASSERT_FALSE(folder.empty());
  const Json got = SmtpTestServer::summary(folder);
  EXPECT_EQ(got["mailFrom"], "billing@example.org");
  EXPECT_EQ(got["headers"]["From"], "Billing Bot <billing@example.org>");
  // With the default "en" language, the subject and the xls are the English ones.
  EXPECT_EQ(got["headers"]["Subject"], "[Tokenwarden] Monthly report 2025-03: $42.30 (estimated)");
  EXPECT_EQ(got["text"], mail.text);
  EXPECT_EQ(SmtpTestServer::file(folder / "files/billing-2025-03.xls"), report_xls(record, "en"));
}

// Each case alters the server options, the client settings or the message, or drops trust in the
// test CA. Every listed fragment must appear in the error, and the server must hold no delivery.
TEST_F(MailSmtpTest, FailuresSayWhatWentWrong) {
  struct Case {
    const char* name;
    std::function<void(SmtpServerOptions&)> server;
    std::function<void(MailSettings&, MailMessage&)> client;
    bool trust_test_ca;
    std::vector<std::string> error_has;
  };
  const std::vector<Case> cases = {
      {"wrong password",
       [](SmtpServerOptions&) {},
       [](MailSettings& s, MailMessage&) { s.smtp.pass = "wrong"; },
       true,
       {"SMTP server replied: 535 5.7.8 Authentication credentials invalid"}},
      {"refused recipient",
       [](SmtpServerOptions& o) { o.refuse = "nobody@example.org"; },
       [](MailSettings&, MailMessage& m) { m.to = "nobody@example.org"; },
       true,
       {"SMTP server replied: 550 5.1.1 <nobody@example.org>: Recipient address rejected"}},
      {"dropped connection",
       [](SmtpServerOptions& o) { o.drop_at_data = true; },
       [](MailSettings&, MailMessage&) {},
       true,
       {"SMTP: the server closed the connection"}},
      {"untrusted certificate",
       [](SmtpServerOptions&) {},
       [](MailSettings&, MailMessage&) {},
       false,
       {"SMTP: ", "certificate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpServerOptions options = secured("starttls");
    c.server(options);
    // A spool directory per case keeps one case's deliveries out of the next case's received().
    SmtpTestServer server(options, dir.path() / c.name);
    MailSettings settings = settings_for(server);
    MailMessage mail = report_mail(record, addressed("ana@example.org"));
    c.client(settings, mail);
    const MailResult result = send(settings, mail, c.trust_test_ca);
    EXPECT_FALSE(result.ok);
    for (const auto& part : c.error_has) {
      EXPECT_NE(result.error.find(part), std::string::npos) << result.error;
    }
    // This holds even when the connection drops at DATA, so a half-sent message must not count as
    // received.
    EXPECT_TRUE(server.received().empty());
  }
}

TEST_F(MailSmtpTest, AServerOnThisMachineMayGoWithoutTls) {
  // tls "none" gives the server no certificate and no account, so only a plain, unauthenticated
  // session can work.
  SmtpServerOptions options;
  options.tls = "none";
  SmtpTestServer server(options, dir.path() / "spool");
  MailSettings settings = settings_for(server);
  // An empty user turns AUTH off, which the server here would not offer anyway.
  settings.smtp.user.clear();  // no AUTH in clear text
  settings.smtp.from = "reports@example.org";
  const MailResult result = send(settings, report_mail(record, addressed("ana@example.org")));
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(server.received().size(), 1u);
  // The summary's tls flag is false, showing the message came in over the plain connection.
  EXPECT_FALSE(SmtpTestServer::summary(server.received()[0])["tls"]);
}

// secure chooses the smtps scheme, and IPv6 hosts get brackets in the URL. Only loopback may skip
// TLS, meaning any 127.x address, localhost and ::1. A private 10.x address and link-local fe80::1
// still require it.
TEST(SmtpRoute, TlsIsRequiredOffThisMachine) {
  const auto route = [](const char* host, int port, bool secure) {
    SmtpSettings s;
    s.host = host;
    s.port = port;
    s.secure = secure;
    return smtp_route(s);
  };
  const struct {
    const char* host;
    int port;
    bool secure;
    const char* url;
    bool tls_required;
  } cases[] = {
      {"smtp.gmail.com", 587, false, "smtp://smtp.gmail.com:587", true},
      {"smtp.gmail.com", 465, true, "smtps://smtp.gmail.com:465", true},
      {"10.0.0.5", 25, false, "smtp://10.0.0.5:25", true},
      {"127.0.0.1", 1025, false, "smtp://127.0.0.1:1025", false},
      {"127.8.9.10", 25, false, "smtp://127.8.9.10:25", false},
      {"localhost", 25, false, "smtp://localhost:25", false},
      {"::1", 25, false, "smtp://[::1]:25", false},
      {"fe80::1", 25, false, "smtp://[fe80::1]:25", true},
  };
  for (const auto& c : cases) {
    const SmtpRoute r = route(c.host, c.port, c.secure);
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.tls_required, c.tls_required) << c.host;
  }
}

}  // namespace
}  // namespace tw
