/*
 * Builds Resend's send request as a bearer-authenticated JSON POST. It carries the sender as
 * written, one recipient, both bodies, and each attachment Base64-encoded with its filename and
 * type.
 */
#include "server/mail/base64.h"
#include "server/mail/mail_api_post.h"
#include "server/mail/mail_api_requests.h"

namespace tw {

HttpRequest resend_request(const MailApiAccount& account, const MailMessage& message) {
  nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
  for (const auto& a : message.attachments) {
    attachments.push_back({{"filename", a.filename},
                           {"content", base64_encode(a.bytes)},
                           {"content_type", a.content_type}});
  }
  // Unlike the Brevo and SendGrid builders, from and to are not parsed into name and address; "to"
  // is a one-element array of the raw string.
  const nlohmann::ordered_json body = {{"from", message.from},       {"to", {message.to}},
                                       {"subject", message.subject}, {"html", message.html},
                                       {"text", message.text},       {"attachments", attachments}};
  return json_post(api_url(account.base_url, "/emails"),
                   {{"Authorization", "Bearer " + account.api_key}}, body, account.ca_file);
}

}  // namespace tw
