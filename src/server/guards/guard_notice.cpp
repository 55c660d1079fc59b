/*
 * Turns a guard trip record into a one-line message in English or Chinese, and posts it together
 * with the record to a webhook. `trip_line` reads the rule's name, the measured value and the
 * threshold, the window, the action, the number of workflows, and the result and detail.
 * `post_trip` sends {"text", "trip"} with a timeout and a cap on the reply, and returns an empty
 * string on a 2xx answer or else the reason it failed.
 */
#include "server/guards/guard_notice.h"

#include <fmt/format.h>

#include "server/delivery/field_syntax.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds kWebhookTimeout{15};
constexpr size_t kMaxWebhookReplyBytes = 64 * 1024;

// A trip whose "unit" is "tokens" prints as a whole count, such as "1500 tokens". Any other unit
// prints as dollars with two decimals, such as "$12.50".
std::string amount(const Json& trip, const char* field) {
  const double value = trip.value(field, 0.0);
  if (trip.value("unit", "usd") == "tokens") return fmt::format("{:.0f} tokens", value);
  return fmt::format("${:.2f}", value);
}

// Any language other than "en" gets the Chinese words.
std::string action_words(const std::string& type, const std::string& lang) {
  const bool en = lang == "en";
  if (type == "deactivate") return en ? "deactivate" : "停用";
  if (type == "switchModel") return en ? "switch model" : "切换模型";
  return en ? "notify" : "通知";
}

}  // namespace

// In English, for example: Guard "Daily cap" tripped: $12.50 over $10.00 (24h); deactivate on 2
// workflow(s): done. The detail is appended after a dash only when it is not empty.
std::string trip_line(const Json& trip, const std::string& lang) {
  const std::string rule = trip.value("ruleName", "");
  const std::string action =
      action_words(trip.value("action", Json::object()).value("type", ""), lang);
  const std::string result = trip.value("result", "");
  const size_t workflows = trip.value("workflowIds", Json::array()).size();
  std::string detail = trip.value("detail", "");
  if (lang == "en") {
    return fmt::format("Guard \"{}\" tripped: {} over {} ({}); {} on {} workflow(s): {}{}", rule,
                       amount(trip, "measured"), amount(trip, "threshold"),
                       trip.value("window", ""), action, workflows, result,
                       detail.empty() ? "" : " — " + detail);
  }
  return fmt::format("守卫“{}”已触发：{} 超过 {}（{}）；对 {} 个工作流{}：{}{}", rule,
                     amount(trip, "measured"), amount(trip, "threshold"), trip.value("window", ""),
                     workflows, action, result, detail.empty() ? "" : " — " + detail);
}

std::string post_trip(HttpClient& http, const std::string& webhook_url, const std::string& line,
                      const Json& trip) {
  // An address that is not http(s) is never sent to; the reason is returned as the failure.
  if (!is_web_url(webhook_url)) return "the webhook address is not an http(s) address";
  HttpRequest request;
  request.method = "POST";
  request.url = webhook_url;
  request.headers = {{"Content-Type", "application/json"}};
  // The replace handler turns invalid UTF-8 in names or details into replacement characters
  // instead of throwing while the body is serialized.
  request.body = Json{{"text", line}, {"trip", trip}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeout = kWebhookTimeout;
  request.max_reply_bytes = kMaxWebhookReplyBytes;
  const HttpResponse response = http.send(request);
  // A transport failure returns the client's error text; an answer outside 200–299 reports its
  // status.
  if (!response.transport_ok()) return response.error;
  if (response.status < 200 || response.status >= 300) {
    return "the webhook answered " + std::to_string(response.status);
  }
  return "";
}

}  // namespace tw
