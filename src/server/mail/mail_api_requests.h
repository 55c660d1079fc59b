#pragma once
// The documented request of each mail API for one message, `from` already set.

#include <string>

#include "common/http_client.h"
#include "server/mail/mail_message.h"

namespace tw {

struct MailApiAccount {
  std::string base_url;  // e.g. https://api.resend.com
  std::string api_key;
  std::string domain;   // Mailgun's sending domain
  std::string ca_file;  // when set, the only certificate authorities trusted
};

// POST /emails, bearer key, JSON with Base64 attachments.
HttpRequest resend_request(const MailApiAccount& account, const MailMessage& message);
// POST /v3/mail/send, bearer key, personalizations and content parts.
HttpRequest sendgrid_request(const MailApiAccount& account, const MailMessage& message);
// POST /v3/{domain}/messages, basic auth "api:key", multipart form with files.
HttpRequest mailgun_request(const MailApiAccount& account, const MailMessage& message);
// POST /v3/smtp/email, "api-key" header, sender/to objects and Base64 attachments.
HttpRequest brevo_request(const MailApiAccount& account, const MailMessage& message);

struct RelayTarget {
  std::string webhook_url;
  std::string secret;  // sent as X-Tokenwarden-Relay-Secret when set
  std::string ca_file;
};

// The n8n relay webhook: JSON {to, subject, html, text, attachments:[{filename,
// contentType, base64}]}.
HttpRequest n8n_relay_request(const RelayTarget& target, const MailMessage& message);

}  // namespace tw
