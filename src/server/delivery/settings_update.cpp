/*
 * Applies a settings body from the page onto a copy of the current ReportSettings and checks the
 * result. Each reader overwrites a field only when the body holds it with a non-null value. Checks
 * throw at the first bad field, so the caller's settings stay as they were. Several checks run on
 * the merged values, so a stored value that breaks a rule is rejected too. Empty secrets keep the
 * saved ones, but a changed n8n address or SMTP host needs its secret entered again. A changed
 * schedule restamps schedule_since_ms.
 */
#include "server/delivery/settings_update.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <string_view>

#include "server/delivery/field_syntax.h"
#include "server/errors/domain_error.h"
#include "server/mail/mail_address.h"
#include "server/n8n/custom_data.h"
#include "server/n8n/n8n_connection.h"
#include "server/reports/report_period.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kProviders[] = {"smtp",    "resend", "sendgrid",
                                      "mailgun", "brevo",  "n8n-webhook"};

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A null value counts as absent, so sending null keeps the current value rather than clearing it.
const Json* field(const Json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

void read_text(const Json& object, const char* name, std::string& out) {
  const Json* value = field(object, name);
  if (!value) return;
  if (!value->is_string()) throw invalid_input(std::string("\"") + name + "\" must be a text.");
  // The byte limit applies to the text before trimming.
  if (value->get_ref<const std::string&>().size() > kMaxSettingsTextBytes) {
    throw invalid_input(std::string("\"") + name + "\" must be at most " +
                        std::to_string(kMaxSettingsTextBytes) + " bytes.");
  }
  // Unlike read_secret, an empty or all-blank text does set the field to empty.
  out = trimmed(value->get<std::string>());
}

void read_bool(const Json& object, const char* name, bool& out) {
  const Json* value = field(object, name);
  if (!value) return;
  if (!value->is_boolean())
    throw invalid_input(std::string("\"") + name + "\" must be true or false.");
  out = value->get<bool>();
}

void read_int(const Json& object, const char* name, int low, int high, const std::string& rule,
              int& out) {
  const Json* value = field(object, name);
  if (!value) return;
  // A float with no fraction counts as whole: 3.0 is read as 3, while 3.5 or "3" is rejected with
  // `rule`.
  const bool whole =
      value->is_number_integer() ||
      (value->is_number_float() && std::trunc(value->get<double>()) == value->get<double>());
  if (!whole || value->get<double>() < low || value->get<double>() > high) {
    throw invalid_input(rule);
  }
  out = static_cast<int>(value->get<double>());
}

const Json& object_field(const Json& body, const char* name) {
  // An absent or null object reads as this empty one, so every field inside keeps its current
  // value.
  static const Json empty = Json::object();
  const Json* value = field(body, name);
  if (!value) return empty;
  if (!value->is_object()) throw invalid_input(std::string("\"") + name + "\" must be an object.");
  return *value;
}

// An empty text keeps the stored secret.
void read_secret(const Json& object, const char* name, std::string& out) {
  std::string text;
  read_text(object, name, text);
  if (!text.empty()) out = text;
}

void check_url(const std::string& url, const std::string& what) {
  if (!url.empty() && !is_web_url(url)) {
    throw invalid_input(what + " must be an http:// or https:// address.");
  }
}

void check_address(const std::string& address, const std::string& what) {
  if (!address.empty() && !is_mail_address(address)) {
    throw invalid_input(what + " \"" + address + "\" is not an e-mail address.");
  }
}

void read_schedule(const Json& body, ReportSettings& s) {
  read_bool(body, "enabled", s.enabled);
  read_text(body, "frequency", s.frequency);
  // This is checked after reading, so a stored frequency outside the three is rejected even when
  // the body omits it.
  if (s.frequency != "daily" && s.frequency != "weekly" && s.frequency != "monthly") {
    throw invalid_input("\"frequency\" must be daily, weekly or monthly.");
  }
  read_text(body, "time", s.time);
  // Two-digit hours and minutes: "08:05" and "23:59" pass, "8:05" and "24:00" fail.
  static const std::regex time_pattern(R"(([01]\d|2[0-3]):[0-5]\d)");
  if (!std::regex_match(s.time, time_pattern)) {
    throw invalid_input("The send time must be HH:MM, from 00:00 to 23:59.");
  }
  read_int(body, "weekday", 0, 6, "The weekday must be 0 (Sunday) to 6 (Saturday).", s.weekday);
  read_int(body, "dayOfMonth", 1, 28, "The day of the month must be 1 to 28.", s.day_of_month);
  read_text(body, "timezone", s.timezone);
  // Never set yet (empty) may stay so while other fields change.
  if (body.contains("timezone") && (s.timezone.empty() || !report_zone(s.timezone))) {
    throw invalid_input("Unknown time zone \"" + s.timezone +
                        "\": use an IANA name such as Asia/Singapore.");
  }
}

constexpr size_t kMaxBudgetValues = 100;

bool is_dollars(const Json& amount) {
  return amount.is_number() && std::isfinite(amount.get<double>());
}

void read_budget_caps(const Json& body, std::map<std::string, double>& out) {
  const Json* caps = field(body, "budgetByValue");
  if (!caps) return;
  // The cap map is replaced whole, not merged: {} clears every cap, and more than 100 values are
  // refused.
  if (!caps->is_object() || caps->size() > kMaxBudgetValues) {
    throw invalid_input("\"budgetByValue\" must be an object of at most " +
                        std::to_string(kMaxBudgetValues) + " values and their monthly caps.");
  }
  std::map<std::string, double> read;
  for (const auto& [value, cap] : caps->items()) {
    if (value.empty() || js_length(value) > kMaxCustomDataValueLength) {
      throw invalid_input("A budget value must be 1 to " +
                          std::to_string(kMaxCustomDataValueLength) + " characters.");
    }
    // Zero, negatives, non-numbers and non-finite amounts are rejected, so an entry with 0 cannot
    // remove one value.
    if (!is_dollars(cap) || cap.get<double>() <= 0) {
      throw invalid_input("The cap for \"" + value + "\" must be a number of dollars above 0.");
    }
    read[value] = cap.get<double>();
  }
  out = std::move(read);
}

void read_budget(const Json& body, ReportSettings& s) {
  if (const Json* budget = field(body, "budgetMonthly")) {
    // 0 is allowed here, unlike the per-value caps.
    if (!is_dollars(*budget) || budget->get<double>() < 0) {
      throw invalid_input("The monthly budget must be a number of dollars, 0 or more.");
    }
    s.budget_monthly = budget->get<double>();
  }
  read_text(body, "budgetKey", s.budget_key);
  if (s.budget_key.size() > kMaxCustomDataKeyBytes) {
    throw invalid_input("\"budgetKey\" must be a custom-data key of at most " +
                        std::to_string(kMaxCustomDataKeyBytes) + " bytes.");
  }
  read_budget_caps(body, s.budget_by_value);
  // This also catches clearing budgetKey while stored caps remain: {"budgetKey": ""} alone is
  // rejected until budgetByValue is cleared too.
  if (s.budget_key.empty() && !s.budget_by_value.empty()) {
    throw invalid_input(
        "Budgets per value need \"budgetKey\", the custom-data key they are values of.");
  }
}

void read_n8n(const Json& body, const ReportSettings& current, ReportSettings& s) {
  read_text(body, "n8nUrl", s.n8n_url);
  check_url(s.n8n_url, "The n8n URL");
  // Kept in the form the n8n client uses, so that a changed address is seen as one.
  if (!s.n8n_url.empty()) s.n8n_url = connection_from(s.n8n_url, "-").base_url;
  std::string key;
  read_text(body, "n8nApiKey", key);
  if (!key.empty()) {
    s.n8n_api_key = key;
  } else if (!s.n8n_url.empty() && s.n8n_url != current.n8n_url && !current.n8n_api_key.empty()) {
    throw invalid_input(
        "The n8n URL changed: enter the API key for the new address; the saved key is only sent "
        "to " +
        current.n8n_url + ".");
  }
}

void read_smtp(const Json& body, const ReportSettings& current, ReportSettings& s) {
  const Json& smtp = object_field(body, "smtp");
  read_text(smtp, "host", s.smtp.host);
  if (!s.smtp.host.empty() && !is_host_name(s.smtp.host)) {
    throw invalid_input("The SMTP server must be a host name such as smtp.gmail.com.");
  }
  read_int(smtp, "port", 1, 65535, "The SMTP port must be 1 to 65535.", s.smtp.port);
  read_bool(smtp, "secure", s.smtp.secure);
  read_text(smtp, "user", s.smtp.user);
  read_text(smtp, "from", s.smtp.from);
  std::string pass;
  read_text(smtp, "pass", pass);
  // Every whitespace character is removed, inside too: "abcd efgh" becomes "abcdefgh"; a text of
  // only blanks keeps the saved password.
  std::erase_if(pass, [](unsigned char c) { return std::isspace(c); });
  if (!pass.empty()) {
    s.smtp.pass = pass;
  } else if (!s.smtp.host.empty() && s.smtp.host != current.smtp.host &&
             !current.smtp.pass.empty()) {
    throw invalid_input(
        "The SMTP server changed: enter its password again; the saved one is only sent to " +
        current.smtp.host + ".");
  }
}

void read_email(const Json& body, ReportSettings& s) {
  const Json& email = object_field(body, "email");
  read_text(email, "provider", s.provider);
  if (!s.provider.empty() &&
      std::find(std::begin(kProviders), std::end(kProviders), s.provider) == std::end(kProviders)) {
    throw invalid_input("Unknown send method \"" + s.provider +
                        "\": use smtp, resend, sendgrid, mailgun, brevo or n8n-webhook.");
  }
  read_secret(email, "apiKey", s.api_key);
  read_text(email, "from", s.from);
  read_text(email, "domain", s.domain);
  // This is checked whatever the provider is.
  if (s.domain.find_first_of(" /@") != std::string::npos) {
    throw invalid_input("The Mailgun domain must be a domain name such as mg.example.com.");
  }
  read_text(email, "webhookUrl", s.webhook_url);
  check_url(s.webhook_url, "The webhook URL");
}

// Only the chosen transport's sender must be an address: a field kept from
// another transport is not sent anywhere.
void check_sender(const ReportSettings& s) {
  if (s.provider == "smtp") {
    check_address(s.smtp.from, "The SMTP sender");
  } else if (s.provider != "n8n-webhook" && !s.provider.empty()) {
    check_address(s.from, "The sender");
  }
}

// Only these six fields make up the schedule; a new recipient or transport does not move
// schedule_since_ms.
bool same_schedule(const ReportSettings& a, const ReportSettings& b) {
  return a.enabled == b.enabled && a.frequency == b.frequency && a.time == b.time &&
         a.weekday == b.weekday && a.day_of_month == b.day_of_month && a.timezone == b.timezone;
}

}  // namespace

ReportSettings updated_settings(const ReportSettings& current, const Json& body, int64_t now_ms) {
  if (!body.is_object()) throw invalid_input("The settings must be a JSON object.");
  ReportSettings s = current;
  read_schedule(body, s);
  read_text(body, "recipient", s.recipient);
  check_address(s.recipient, "The recipient");
  read_budget(body, s);
  read_n8n(body, current, s);
  read_smtp(body, current, s);
  read_email(body, s);
  // This runs after both transports are read, so it sees the provider and sender fields as they
  // will be stored.
  check_sender(s);
  read_text(body, "lang", s.lang);
  if (s.lang != "zh" && s.lang != "en") throw invalid_input("\"lang\" must be zh or en.");
  // E.g. moving the time from 08:00 to 09:00 stamps now_ms, so slots before this change are not
  // due. A first save, with 0 stored, is stamped too.
  if (!same_schedule(s, current) || s.schedule_since_ms == 0) s.schedule_since_ms = now_ms;
  return s;
}

}  // namespace tw
