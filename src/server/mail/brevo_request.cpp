/*
 * Builds Brevo's send request. The sender and recipient are split into name and address objects,
 * the bodies are passed as they are, and each attachment is Base64-encoded under the singular
 * "attachment" key.
 */
#include "server/mail/base64.h"
#include "server/mail/mail_api_post.h"
#include "server/mail/mail_api_requests.h"

namespace tw {

HttpRequest brevo_request(const MailApiAccount& account, const MailMessage& message) {
  nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
  for (const auto& a : message.attachments) {
    attachments.push_back({{"content", base64_encode(a.bytes)}, {"name", a.filename}});
  }
  // "to" is a one-element array of address objects; with no attachments the "attachment" array is
  // sent empty.
  const nlohmann::ordered_json body = {{"sender", address_json(parse_mail_address(message.from))},
                                       {"to", {address_json(parse_mail_address(message.to))}},
                                       {"subject", message.subject},
                                       {"htmlContent", message.html},
                                       {"textContent", message.text},
                                       {"attachment", attachments}};
  return json_post(api_url(account.base_url, "/v3/smtp/email"), {{"api-key", account.api_key}},
                   body, account.ca_file);
}

}  // namespace tw
