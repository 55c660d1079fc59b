#pragma once
// Sends mail with the stored report settings, through the transport they name.

#include <functional>
#include <memory>

#include "server/delivery/report_settings.h"
#include "server/mail/mail_transport.h"

namespace tw {

class ReportMailer {
 public:
  // Nullptr when the settings do not make a usable transport.
  using TransportFactory = std::function<std::unique_ptr<MailTransport>(const MailSettings&)>;

  explicit ReportMailer(TransportFactory make_transport)
      : make_transport_(std::move(make_transport)) {}

  // Sends `message` to `recipient`, or to the settings' recipient when that is
  // empty. Throws an invalid-input DomainError when there is no valid recipient or the send
  // method is not set up; a refused sending is the result.
  MailResult send(const ReportSettings& settings, MailMessage message,
                  const std::string& recipient);
  // The same with the mail of a stored report, in the settings' language and
  // time zone.
  MailResult send_report(const ReportSettings& settings, const nlohmann::ordered_json& record,
                         const std::string& recipient);

 private:
  TransportFactory make_transport_;
};

}  // namespace tw
