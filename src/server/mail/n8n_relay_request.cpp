/*
 * Builds the JSON POST for the n8n relay webhook: recipient, subject, both bodies and Base64
 * attachments, with no sender. The shared secret header is sent only when a secret is configured,
 * and unlike the mail APIs the request may use plain HTTP.
 */
#include "server/mail/base64.h"
#include "server/mail/mail_api_post.h"
#include "server/mail/mail_api_requests.h"

namespace tw {

HttpRequest n8n_relay_request(const RelayTarget& target, const MailMessage& message) {
  nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
  for (const auto& a : message.attachments) {
    attachments.push_back({{"filename", a.filename},
                           {"contentType", a.content_type},
                           {"base64", base64_encode(a.bytes)}});
  }
  const nlohmann::ordered_json body = {{"to", message.to},
                                       {"subject", message.subject},
                                       {"html", message.html},
                                       {"text", message.text},
                                       {"attachments", attachments}};
  HeaderList headers;
  if (!target.secret.empty()) headers.emplace_back("X-Tokenwarden-Relay-Secret", target.secret);
  // The webhook URL is used exactly as configured, without api_url's slash trimming.
  HttpRequest request = json_post(target.webhook_url, std::move(headers), body, target.ca_file);
  // The user's own n8n often runs on plain HTTP beside the app.
  request.https_only = false;
  return request;
}

}  // namespace tw
