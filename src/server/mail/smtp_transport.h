#pragma once
// Mail over SMTP through libcurl: implicit TLS when `secure`, otherwise STARTTLS,
// which is required unless the server is on this machine; AUTH when a user is
// set; certificates always checked.

#include <string>

#include "server/mail/mail_transport.h"

namespace tw {

struct SmtpRoute {
  std::string url;    // smtps://host:port or smtp://host:port
  bool tls_required;  // refuse to go on in clear text
};

SmtpRoute smtp_route(const SmtpSettings& settings);

class SmtpTransport : public MailTransport {
 public:
  SmtpTransport(SmtpSettings settings, std::string ca_file)
      : settings_(std::move(settings)), ca_file_(std::move(ca_file)) {}

  // `from` defaults to the configured sender, else the user name.
  MailResult send(const MailMessage& message) override;

 private:
  SmtpSettings settings_;
  std::string ca_file_;
};

}  // namespace tw
