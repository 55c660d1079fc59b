#include "server/delivery/report_settings_store.h"

namespace tw {
namespace {

constexpr const char* kKey = "report-settings";

}  // namespace

ReportSettings ReportSettingsStore::load() {
  std::lock_guard lock(mutex_);
  return settings_from_document(settings_.get(kKey).value_or(nlohmann::ordered_json()), box_);
}

ReportSettings ReportSettingsStore::update(
    const std::function<ReportSettings(ReportSettings)>& change) {
  std::lock_guard lock(mutex_);
  ReportSettings changed =
      change(settings_from_document(settings_.get(kKey).value_or(nlohmann::ordered_json()), box_));
  settings_.put(kKey, settings_document(changed, box_));
  return changed;
}

}  // namespace tw
