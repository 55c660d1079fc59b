#pragma once
// A mail API over HTTP(S): the provider's request shape comes from a builder,
// the provider's own error message is passed on.

#include <functional>
#include <string>

#include "common/http_client.h"
#include "server/mail/mail_transport.h"

namespace tw {

using MailRequestBuilder = std::function<HttpRequest(const MailMessage&)>;

class ApiTransport : public MailTransport {
 public:
  ApiTransport(std::string provider, std::string default_from, MailRequestBuilder build,
               HttpClient& http)
      : provider_(std::move(provider)),
        default_from_(std::move(default_from)),
        build_(std::move(build)),
        http_(http) {}

  MailResult send(const MailMessage& message) override;

 private:
  std::string provider_;  // its name, for error texts
  std::string default_from_;
  MailRequestBuilder build_;
  HttpClient& http_;
};

// "Resend refused the mail (HTTP 422): …" with the provider's `message` (Resend,
// Mailgun, Brevo, n8n) or its `errors[].message` (SendGrid), else the reply's text.
std::string provider_error(const std::string& provider, const HttpResponse& response);

}  // namespace tw
