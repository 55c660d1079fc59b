/*
 * Picks and configures the transport for a provider name. SMTP and the n8n relay are handled
 * directly, and the other APIs go through a table giving each one's error name, endpoint field and
 * request builder. Each API transport gets a builder closure holding its own copy of the account,
 * so it does not refer back to the settings after creation. A missing required field or an unknown
 * provider gives nullptr.
 */
#include "server/mail/mail_transport.h"

#include "server/mail/api_transport.h"
#include "server/mail/mail_api_requests.h"
#include "server/mail/smtp_transport.h"

namespace tw {
namespace {

using RequestShape = HttpRequest (*)(const MailApiAccount&, const MailMessage&);

struct MailApi {
  const char* provider;
  const char* name;  // as error texts call it
  // This is a member pointer, so the URL is read from whichever MailEndpoints is passed in.
  std::string MailEndpoints::*base_url;
  RequestShape shape;
  bool needs_domain;
};

constexpr MailApi kMailApis[] = {
    {"resend", "Resend", &MailEndpoints::resend, resend_request, false},
    {"sendgrid", "SendGrid", &MailEndpoints::sendgrid, sendgrid_request, false},
    {"mailgun", "Mailgun", &MailEndpoints::mailgun, mailgun_request, true},
    {"brevo", "Brevo", &MailEndpoints::brevo, brevo_request, false},
};

std::unique_ptr<MailTransport> api_transport(const MailApi& api, const MailSettings& settings,
                                             const MailEndpoints& endpoints, HttpClient& http) {
  // Every API needs a key and a sender; only entries marked needs_domain, Mailgun here, also need
  // a sending domain.
  if (settings.api_key.empty() || settings.from.empty()) return nullptr;
  if (api.needs_domain && settings.domain.empty()) return nullptr;
  const MailApiAccount account{endpoints.*api.base_url, settings.api_key, settings.domain,
                               endpoints.ca_file};
  const RequestShape shape = api.shape;
  return std::make_unique<ApiTransport>(
      api.name, settings.from,
      [account, shape](const MailMessage& message) { return shape(account, message); }, http);
}

}  // namespace

std::unique_ptr<MailTransport> make_mail_transport(const MailSettings& settings,
                                                   const MailEndpoints& endpoints,
                                                   HttpClient& http) {
  if (settings.provider == "smtp") {
    const SmtpSettings& smtp = settings.smtp;
    // The sender can come from either smtp.from or smtp.user, so one of them is required besides
    // the host.
    if (smtp.host.empty() || (smtp.from.empty() && smtp.user.empty())) return nullptr;
    if (smtp.port < 1 || smtp.port > 65535) return nullptr;
    return std::make_unique<SmtpTransport>(smtp, endpoints.ca_file);
  }
  if (settings.provider == "n8n-webhook") {
    if (settings.webhook_url.empty()) return nullptr;
    const RelayTarget target{settings.webhook_url, settings.relay_secret, endpoints.ca_file};
    // The relay's Gmail node sends as the Gmail account itself.
    return std::make_unique<ApiTransport>(
        "n8n relay", "",
        [target](const MailMessage& message) { return n8n_relay_request(target, message); }, http);
  }
  for (const MailApi& api : kMailApis) {
    if (settings.provider == api.provider) return api_transport(api, settings, endpoints, http);
  }
  return nullptr;
}

}  // namespace tw
