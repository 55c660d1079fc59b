#pragma once
// Sending mail: one interface over SMTP, the mail APIs and the n8n webhook relay.

#include <memory>
#include <string>

#include "server/mail/mail_message.h"

namespace tw {

class HttpClient;

struct SmtpSettings {
  std::string host;
  int port = 587;
  bool secure = false;  // implicit TLS (465); otherwise STARTTLS is required off loopback
  std::string user;
  std::string pass;
  std::string from;  // empty: the user
};

// The delivery settings a transport needs, secrets already unsealed.
struct MailSettings {
  std::string provider;  // "smtp", "resend", "sendgrid", "mailgun", "brevo", "n8n-webhook"
  SmtpSettings smtp;
  std::string api_key;
  std::string from;
  std::string domain;  // Mailgun
  std::string webhook_url;
  // Sent to the n8n relay as X-Tokenwarden-Relay-Secret, which its workflow checks.
  std::string relay_secret;
};

// Where the mail APIs live; tests point these at local stand-ins.
struct MailEndpoints {
  std::string resend = "https://api.resend.com";
  std::string sendgrid = "https://api.sendgrid.com";
  std::string mailgun = "https://api.mailgun.net";
  std::string brevo = "https://api.brevo.com";
  std::string ca_file;  // when set, the only certificate authorities trusted (SMTP too)
};

struct MailResult {
  bool ok = false;
  std::string error;  // the server's reply line or the provider's own message
};

class MailTransport {
 public:
  virtual ~MailTransport() = default;
  virtual MailResult send(const MailMessage& message) = 0;
};

// nullptr when the provider is unknown or its required fields are missing.
std::unique_ptr<MailTransport> make_mail_transport(const MailSettings& settings,
                                                   const MailEndpoints& endpoints,
                                                   HttpClient& http);

}  // namespace tw
