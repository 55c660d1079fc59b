#pragma once
// What the service knows about newer releases, for the page's update line: it
// reads the same release manifest as the desktop shell's updater. In web mode no
// shell runs, so the service has to look itself.

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "common/http_client.h"
#include "common/update/minisign.h"
#include "common/update/semantic_version.h"
#include "common/update/update_settings.h"

namespace tw {

class UpdateStatus {
 public:
  UpdateStatus(const UpdateSettings& settings, SemanticVersion current);

  // Reads the manifest now. A release counts only when its archive is signed by
  // the configured key; failures keep what was known.
  void refresh(HttpClient& http, std::function<bool()> keep_going);

  // {configured, updateAvailable, latestVersion, currentVersion}
  nlohmann::ordered_json record() const;

 private:
  UpdateSettings settings_;
  std::optional<minisign::PublicKey> key_;  // none: updates are not configured
  SemanticVersion current_;
  mutable std::mutex mutex_;
  std::optional<SemanticVersion> latest_;
};

// Refreshes the status at start and then once a day, on a thread of its own.
class UpdateStatusRefresher {
 public:
  UpdateStatusRefresher(UpdateStatus& status, HttpClient& http);

 private:
  std::jthread thread_;
};

}  // namespace tw
