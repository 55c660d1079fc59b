/*
 * Keeps the report settings as one document under a single key of the SettingsStore, sealed and
 * opened with box_. load, update and sealing_problem each hold mutex_. update calls `change` while
 * holding it, so `change` must not call back into this store.
 */
#include "server/delivery/report_settings_store.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKey = "report-settings";
// Stands for a sealed secret that cannot be opened while a change is checked;
// never stored nor shown.
constexpr const char* kUnopened = "\x01unopened-sealed-secret";

}  // namespace

// Looks only for non-empty text, not whether it opens, so a secret sealed under a lost key still
// counts.
bool sealed_secrets_stored(SettingsStore& settings) {
  const Json document = settings.get(kKey).value_or(Json());
  for (const char* pointer : kSecretPointers) {
    const Json::json_pointer at(pointer);
    if (document.is_object() && document.contains(at) && document.at(at).is_string() &&
        !document.at(at).get_ref<const std::string&>().empty()) {
      return true;
    }
  }
  return false;
}

ReportSettings ReportSettingsStore::load() {
  std::lock_guard lock(mutex_);
  return settings_from_document(settings_.get(kKey).value_or(Json()), box_);
}

ReportSettings ReportSettingsStore::update(
    const std::function<ReportSettings(ReportSettings)>& change, const std::string& author) {
  std::lock_guard lock(mutex_);
  const Json stored = settings_.get(kKey).value_or(Json());
  const std::vector<std::string> unopened = unopened_secrets(stored, box_);
  ReportSettings current = settings_from_document(stored, box_);
  // The marker makes the change see each such secret as stored, so a check for a saved secret
  // still applies to it.
  for (const auto& pointer : unopened) secret_field(current, pointer) = kUnopened;
  ReportSettings changed = change(std::move(current));
  Json document = settings_document(changed, box_);
  // Where the change left the marker, the original sealed text replaces the sealed marker and the
  // returned field is cleared; a newly entered secret stays sealed as new.
  for (const auto& pointer : unopened) {
    std::string& secret = secret_field(changed, pointer);
    if (secret != kUnopened) continue;
    const Json::json_pointer at(pointer);
    document[at] = stored.at(at);
    secret.clear();
  }
  settings_.put(kKey, document, author);
  return changed;
}

std::string ReportSettingsStore::changed_by() { return settings_.changed_by(kKey); }

std::optional<std::string> ReportSettingsStore::sealing_problem() {
  std::lock_guard lock(mutex_);
  const std::vector<std::string> unopened =
      unopened_secrets(settings_.get(kKey).value_or(Json()), box_);
  if (unopened.empty()) return std::nullopt;
  std::string names;
  for (const auto& pointer : unopened) names += (names.empty() ? "" : ", ") + pointer.substr(1);
  return "The stored secrets (" + names + ") do not open with the sealing key" +
         (key_problem_.empty() ? "" : " (" + key_problem_ + ")") +
         ": they are kept as they are; restore the key, or enter them again.";
}

}  // namespace tw
