/*
 * Sends a mail through an HTTP API. send fills in the default sender, builds the request with
 * build_ and posts it. It reports failure for an oversized reply, a transport error or a non-2xx
 * status. provider_error turns a refused reply into text, preferring the JSON "message" field,
 * then the joined "errors" messages, then the start of the raw body.
 */
#include "server/mail/api_transport.h"

#include <nlohmann/json.hpp>

#include "server/mail/mail_api_post.h"

namespace tw {
namespace {

// Enough of an HTML or text error page to recognise it, not a whole page.
constexpr size_t kRawReplyShown = 200;

std::string json_message(const nlohmann::json& reply) {
  if (!reply.is_object()) return "";
  if (reply.contains("message") && reply["message"].is_string()) return reply["message"];
  std::string joined;
  if (reply.contains("errors") && reply["errors"].is_array()) {
    for (const auto& error : reply["errors"]) {
      if (!error.is_object() || !error.contains("message") || !error["message"].is_string()) {
        continue;
      }
      joined += (joined.empty() ? "" : "; ") + error["message"].get<std::string>();
    }
  }
  return joined;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string provider_error(const std::string& provider, const HttpResponse& response) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
  // json_message returns empty and the raw body is used.
  std::string detail = json_message(nlohmann::json::parse(response.body, nullptr, false));
  // A 5,000-byte HTML error page keeps only its first 200 characters after surrounding whitespace
  // is trimmed.
  if (detail.empty()) detail = trimmed(response.body).substr(0, kRawReplyShown);
  const std::string head =
      provider + " refused the mail (HTTP " + std::to_string(response.status) + ")";
  return detail.empty() ? head : head + ": " + detail;
}

MailResult ApiTransport::send(const MailMessage& message) {
  MailMessage addressed = message;
  if (addressed.from.empty()) addressed.from = default_from_;
  const HttpResponse response = http_.send(build_(addressed));
  // Checked before the status, since a cut-off reply cannot show whether the mail was accepted;
  // shifting by 10 turns bytes into KiB.
  if (response.too_large) {
    return {false, provider_ + ": the reply was larger than " +
                       std::to_string(kMaxMailApiReplyBytes >> 10) +
                       " KiB, so whether the mail went out is unknown"};
  }
  if (!response.transport_ok()) return {false, provider_ + ": " + response.error};
  // Any 2xx counts as sent: 202 succeeds, while 199 or 300 fails.
  if (response.status < 200 || response.status >= 300) {
    return {false, provider_error(provider_, response)};
  }
  return {true, ""};
}

}  // namespace tw
