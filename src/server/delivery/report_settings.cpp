/*
 * Converts ReportSettings to the stored document and to the page's reply and back, and derives the
 * schedule and mail settings from it. record_of gives both documents one shape. settings_document
 * fills its secrets sealed by the SecretBox and adds scheduleSince and relay, while settings_reply
 * masks the secrets, blanks the SMTP password and adds hasSmtpPass and lastSent.
 * settings_from_document falls back to defaults for absent fields and turns a secret that does not
 * open into empty text. unopened_secrets and secret_field let the store find those secrets by JSON
 * pointer.
 */
#include "server/delivery/report_settings.h"

#include <cstdio>

#include "common/time_util.h"
#include "server/reports/report_period.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kMask = "••••";
constexpr size_t kShownChars = 4;
constexpr size_t kShortSecret = 8;

// Empty stays empty rather than sealed, and opened maps empty text back to empty, so an unset
// secret round-trips as unset.
std::string sealed(const std::string& secret, const SecretBox& box) {
  return secret.empty() ? "" : box.seal(secret);
}

// Missing, empty and unopenable text all give an empty secret; unopened_secrets tells the last
// case apart by looking at the stored text.
std::string opened(const Json& document, const char* field, const SecretBox& box) {
  const std::string text = document.value(field, "");
  return text.empty() ? "" : box.open(text).value_or("");
}

// The record's shape, with the secret fields as given: sealed to store them,
// masked to show them.
Json record_of(const ReportSettings& s, std::string n8n_api_key, std::string smtp_pass,
               std::string api_key) {
  // These names are the ones settings_from_document reads back; renaming one on a single side
  // loses that field on the next load.
  return {{"enabled", s.enabled},
          {"frequency", s.frequency},
          {"time", s.time},
          {"weekday", s.weekday},
          {"dayOfMonth", s.day_of_month},
          {"timezone", s.timezone},
          {"recipient", s.recipient},
          {"budgetMonthly", s.budget_monthly},
          {"budgetKey", s.budget_key},
          {"budgetByValue", s.budget_by_value},
          {"n8nUrl", s.n8n_url},
          {"n8nApiKey", std::move(n8n_api_key)},
          {"smtp",
           {{"host", s.smtp.host},
            {"port", s.smtp.port},
            {"secure", s.smtp.secure},
            {"user", s.smtp.user},
            {"pass", std::move(smtp_pass)},
            {"from", s.smtp.from}}},
          {"email",
           {{"provider", s.provider},
            {"apiKey", std::move(api_key)},
            {"from", s.from},
            {"domain", s.domain},
            {"webhookUrl", s.webhook_url}}},
          {"lang", s.lang}};
}

// Only positive amounts count; anything else in a stored document is dropped.
std::map<std::string, double> budget_caps_of(const Json& caps) {
  std::map<std::string, double> out;
  if (!caps.is_object()) return out;
  for (const auto& [value, cap] : caps.items()) {
    // E.g. {"a": 5, "b": 0, "c": "x"} keeps only a at 5.
    if (cap.is_number() && cap.get<double>() > 0) out[value] = cap.get<double>();
  }
  return out;
}

}  // namespace

Json settings_document(const ReportSettings& s, const SecretBox& box) {
  Json document =
      record_of(s, sealed(s.n8n_api_key, box), sealed(s.smtp.pass, box), sealed(s.api_key, box));
  document["scheduleSince"] = s.schedule_since_ms;
  document["relay"] = {{"webhookUrl", s.relay.webhook_url},
                       {"secret", sealed(s.relay.secret, box)}};
  return document;
}

ReportSettings settings_from_document(const Json& d, const SecretBox& box) {
  ReportSettings s;
  // Anything that is not an object, such as the null of a missing key, gives the default settings.
  if (!d.is_object()) return s;
  s.enabled = d.value("enabled", s.enabled);
  s.frequency = d.value("frequency", s.frequency);
  s.time = d.value("time", s.time);
  s.weekday = d.value("weekday", s.weekday);
  s.day_of_month = d.value("dayOfMonth", s.day_of_month);
  s.timezone = d.value("timezone", s.timezone);
  s.recipient = d.value("recipient", s.recipient);
  s.budget_monthly = d.value("budgetMonthly", s.budget_monthly);
  s.budget_key = d.value("budgetKey", s.budget_key);
  s.budget_by_value = budget_caps_of(d.value("budgetByValue", Json::object()));
  s.n8n_url = d.value("n8nUrl", s.n8n_url);
  s.n8n_api_key = opened(d, "n8nApiKey", box);
  const Json smtp = d.value("smtp", Json::object());
  // Missing SMTP, email and relay fields read as empty text or false; only the port falls back to
  // the value ReportSettings starts with.
  s.smtp.host = smtp.value("host", "");
  s.smtp.port = smtp.value("port", s.smtp.port);
  s.smtp.secure = smtp.value("secure", false);
  s.smtp.user = smtp.value("user", "");
  s.smtp.pass = opened(smtp, "pass", box);
  s.smtp.from = smtp.value("from", "");
  const Json email = d.value("email", Json::object());
  s.provider = email.value("provider", "");
  s.api_key = opened(email, "apiKey", box);
  s.from = email.value("from", "");
  s.domain = email.value("domain", "");
  s.webhook_url = email.value("webhookUrl", "");
  s.lang = d.value("lang", s.lang);
  s.schedule_since_ms = d.value("scheduleSince", int64_t{0});
  const Json relay = d.value("relay", Json::object());
  s.relay = {relay.value("webhookUrl", ""), opened(relay, "secret", box)};
  return s;
}

// Any pointer besides the first three reaches the relay secret; the callers shown pass only
// pointers from kSecretPointers.
std::string& secret_field(ReportSettings& s, std::string_view pointer) {
  if (pointer == "/n8nApiKey") return s.n8n_api_key;
  if (pointer == "/smtp/pass") return s.smtp.pass;
  if (pointer == "/email/apiKey") return s.api_key;
  return s.relay.secret;
}

std::vector<std::string> unopened_secrets(const Json& document, const SecretBox& box) {
  std::vector<std::string> out;
  for (const char* pointer : kSecretPointers) {
    const Json::json_pointer at(pointer);
    if (!document.is_object() || !document.contains(at) || !document.at(at).is_string()) continue;
    const std::string& text = document.at(at).get_ref<const std::string&>();
    // Empty text is nothing stored, not a sealed secret, so it is never reported.
    if (!text.empty() && !box.open(text)) out.emplace_back(pointer);
  }
  return out;
}

std::string masked(const std::string& secret) {
  if (secret.empty()) return "";
  // E.g. a 7-character key shows "••••"; "abcdefghij" shows "••••ghij".
  if (secret.size() < kShortSecret) return kMask;
  return kMask + secret.substr(secret.size() - kShownChars);
}

Json settings_reply(const ReportSettings& s, const std::optional<LastSent>& last_sent) {
  // The SMTP password is blanked, not masked; the page learns only whether one is stored, through
  // hasSmtpPass.
  Json reply = record_of(s, masked(s.n8n_api_key), "", masked(s.api_key));
  reply["hasSmtpPass"] = !s.smtp.pass.empty();
  if (last_sent) {
    reply["lastSent"] = {{"at", format_iso8601_ms(last_sent->at_ms)},
                         {"status", last_sent->status},
                         {"error", last_sent->error}};
  }
  return reply;
}

std::optional<ReportSchedule> schedule_of(const ReportSettings& s) {
  const date::time_zone* zone = report_zone(s.timezone);
  if (!zone) return std::nullopt;
  // Anything but "daily" or "weekly" is taken as monthly.
  const ReportFrequency frequency = s.frequency == "daily"    ? ReportFrequency::daily
                                    : s.frequency == "weekly" ? ReportFrequency::weekly
                                                              : ReportFrequency::monthly;
  int hours = 8, minutes = 0;
  // Minutes since midnight: "07:30" gives 7*60+30 = 450; a field sscanf cannot read keeps the 8 or
  // 0 set above.
  std::sscanf(s.time.c_str(), "%d:%d", &hours, &minutes);
  return ReportSchedule{frequency, hours * 60 + minutes, s.weekday, s.day_of_month, zone};
}

MailSettings mail_settings_of(const ReportSettings& s) {
  MailSettings mail;
  mail.provider = s.provider;
  mail.smtp = s.smtp;
  mail.api_key = s.api_key;
  mail.from = s.from;
  mail.domain = s.domain;
  mail.webhook_url = s.webhook_url;
  // The relay's secret goes only to the webhook it was made for.
  if (!s.webhook_url.empty() && s.webhook_url == s.relay.webhook_url) {
    mail.relay_secret = s.relay.secret;
  }
  return mail;
}

}  // namespace tw
