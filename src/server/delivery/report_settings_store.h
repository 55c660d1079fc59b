#pragma once
// The report settings as one stored document, secrets sealed.

#include <functional>
#include <mutex>

#include "server/delivery/report_settings.h"
#include "server/storage/settings_store.h"

namespace tw {

class ReportSettingsStore {
 public:
  ReportSettingsStore(SettingsStore& settings, SecretBox box)
      : settings_(settings), box_(std::move(box)) {}

  ReportSettings load();
  // Reads, changes and writes back under one lock, so that two changes never
  // undo each other; returns what was stored. Nothing is stored when `change`
  // throws.
  ReportSettings update(const std::function<ReportSettings(ReportSettings)>& change);

 private:
  SettingsStore& settings_;
  SecretBox box_;
  std::mutex mutex_;
};

}  // namespace tw
