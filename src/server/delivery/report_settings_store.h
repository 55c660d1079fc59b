#pragma once
// The report settings as one stored document, secrets sealed.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "server/delivery/report_settings.h"
#include "server/storage/settings_store.h"

namespace tw {

class ReportSettingsStore {
 public:
  // `key_problem`: why the sealing key may not be the one the secrets were sealed
  // under (the key file is missing or unreadable); empty when it was found.
  ReportSettingsStore(SettingsStore& settings, SecretBox box, std::string key_problem = "")
      : settings_(settings), box_(std::move(box)), key_problem_(std::move(key_problem)) {}

  ReportSettings load();
  // Reads, changes and writes back under one lock, so that two changes never
  // undo each other; returns what was stored. Nothing is stored when `change`
  // throws. A secret that does not open under the key is kept sealed as it is
  // until a new one is entered, and counts as stored for the address checks.
  // `author`: who made the change; empty when nobody was named.
  ReportSettings update(const std::function<ReportSettings(ReportSettings)>& change,
                        const std::string& author);
  // Who changed the settings last.
  std::string changed_by();

  // Says which stored secrets cannot be opened and why; nullopt when all open.
  std::optional<std::string> sealing_problem();

 private:
  SettingsStore& settings_;
  SecretBox box_;
  std::string key_problem_;
  std::mutex mutex_;
};

// Whether the stored settings hold any sealed secret.
bool sealed_secrets_stored(SettingsStore& settings);

}  // namespace tw
