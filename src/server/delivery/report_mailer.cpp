/*
 * Resolves the recipient and checks it with is_mail_address. It then builds a transport from the
 * settings through the injected factory and returns that transport's result. send_report first
 * renders a stored report record with report_mail.
 */
#include "server/delivery/report_mailer.h"

#include "server/delivery/field_syntax.h"
#include "server/errors/domain_error.h"
#include "server/reports/report_mail.h"

namespace tw {

MailResult ReportMailer::send(const ReportSettings& settings, MailMessage message,
                              const std::string& recipient) {
  message.to = recipient.empty() ? settings.recipient : recipient;
  if (message.to.empty()) {
    throw DomainError(ErrorKind::kInvalidInput, "no_recipient",
                      "No recipient: enter one, or save a recipient in the report settings.");
  }
  if (!is_mail_address(message.to)) {
    // The address is checked before any transport is built, so a bad recipient fails without
    // reading the send method.
    throw invalid_input("The recipient \"" + message.to + "\" is not an e-mail address.");
  }
  // A transport is built anew on each call from the settings passed in, so a changed send method
  // applies to the next mail.
  auto transport = make_transport_(mail_settings_of(settings));
  if (!transport) {
    throw DomainError(ErrorKind::kInvalidInput, "mail_not_configured",
                      "Mail is not set up: choose a send method in the report settings and fill in "
                      "its fields (SMTP server and user, or API key and sender, or webhook URL).");
  }
  return transport->send(message);
}

MailResult ReportMailer::send_report(const ReportSettings& settings,
                                     const nlohmann::ordered_json& record,
                                     const std::string& recipient) {
  return send(settings, report_mail(record, {settings.lang, "", "", settings.timezone}), recipient);
}

}  // namespace tw
