/*
 * Builds SendGrid's send request as a bearer-authenticated JSON POST. It carries one
 * personalization for the recipient, the parsed sender, plain and HTML content parts, and Base64
 * attachments marked with an attachment disposition.
 */
#include "server/mail/base64.h"
#include "server/mail/mail_api_post.h"
#include "server/mail/mail_api_requests.h"

namespace tw {

HttpRequest sendgrid_request(const MailApiAccount& account, const MailMessage& message) {
  nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
  for (const auto& a : message.attachments) {
    attachments.push_back({{"content", base64_encode(a.bytes)},
                           {"type", a.content_type},
                           {"filename", a.filename},
                           {"disposition", "attachment"}});
  }
  // The plain part must come before the HTML one.
  const nlohmann::ordered_json body = {
      {"personalizations", {{{"to", {address_json(parse_mail_address(message.to))}}}}},
      {"from", address_json(parse_mail_address(message.from))},
      {"subject", message.subject},
      {"content",
       {{{"type", "text/plain"}, {"value", message.text}},
        {{"type", "text/html"}, {"value", message.html}}}},
      {"attachments", attachments}};
  // The body nests personalizations as an array of one object whose "to" is an array of one
  // address object, which is what the triple braces build.
  return json_post(api_url(account.base_url, "/v3/mail/send"),
                   {{"Authorization", "Bearer " + account.api_key}}, body, account.ca_file);
}

}  // namespace tw
