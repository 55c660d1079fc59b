#pragma once
// The report settings: schedule, recipient, budget, the n8n connection that
// scheduled reports use and the mail transport. Secrets are held in plain here
// only; the store seals them and replies mask them.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/delivery/report_schedule.h"
#include "server/delivery/secret_box.h"
#include "server/mail/mail_transport.h"

namespace tw {

// The relay workflow made in the user's n8n: its webhook answers only when the
// secret comes with it, so the secret is sent only to that webhook.
struct RelaySecret {
  std::string webhook_url;
  std::string secret;
};

struct ReportSettings {
  bool enabled = false;
  std::string frequency = "monthly";  // "daily", "weekly", "monthly"
  std::string time = "08:00";         // HH:MM
  int weekday = 1;                    // 0 Sunday … 6 Saturday
  int day_of_month = 1;               // 1 … 28
  std::string timezone;               // empty until set: the page offers its own zone
  std::string recipient;
  double budget_monthly = 0;  // US dollars; 0: no alert
  // Monthly caps in US dollars per value of one custom-data key.
  std::string budget_key;
  std::map<std::string, double> budget_by_value;
  std::string n8n_url;
  std::string n8n_api_key;
  SmtpSettings smtp;
  std::string provider;  // empty until chosen
  std::string api_key;
  std::string from;
  std::string domain;
  std::string webhook_url;
  std::string lang = "zh";  // the page's language when saved: the mails' language
  // When the schedule was last set; slots before it are not due.
  int64_t schedule_since_ms = 0;
  RelaySecret relay;  // set by the relay's creation, not by the page
};

// The header the relay workflow checks.
inline constexpr const char* kRelaySecretHeader = "x-tokenwarden-relay-secret";

// What the last scheduled sending did.
struct LastSent {
  int64_t at_ms = 0;
  std::string status;
  std::string error;
};

// The stored document, secrets sealed.
nlohmann::ordered_json settings_document(const ReportSettings& settings, const SecretBox& box);
// Back from the stored document; a secret that no longer opens (its key was
// lost) counts as not stored.
ReportSettings settings_from_document(const nlohmann::ordered_json& document, const SecretBox& box);

// JSON pointers of the secrets in a stored document, and the settings field of each.
inline constexpr const char* kSecretPointers[] = {"/n8nApiKey", "/smtp/pass", "/email/apiKey",
                                                  "/relay/secret"};
std::string& secret_field(ReportSettings& settings, std::string_view pointer);

// Pointers of the secrets `document` holds sealed but `box` cannot open.
std::vector<std::string> unopened_secrets(const nlohmann::ordered_json& document,
                                          const SecretBox& box);

// The record the page reads: secrets masked, `hasSmtpPass`, and `lastSent`.
nlohmann::ordered_json settings_reply(const ReportSettings& settings,
                                      const std::optional<LastSent>& last_sent);

// "••••" and the last four characters; only "••••" for a short secret, whose
// last four would give most of it away; empty when nothing is stored.
std::string masked(const std::string& secret);

// The schedule the settings name; nullopt when its time zone is unknown.
std::optional<ReportSchedule> schedule_of(const ReportSettings& settings);

// What a transport needs to send with these settings.
MailSettings mail_settings_of(const ReportSettings& settings);

}  // namespace tw
