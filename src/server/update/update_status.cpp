/*
 * Parses the configured public key once, in the constructor. With no endpoint or an unparsable
 * key, updates count as not configured and refresh does nothing. refresh fetches the release
 * manifest and keeps its version only when the signature's key id matches; latest_ is guarded by
 * mutex_, which record also takes to build the page's JSON. UpdateStatusRefresher calls refresh on
 * its own thread at start and then every 24 hours until a stop is requested.
 */
#include "server/update/update_status.h"

#include <chrono>

#include "common/update/release_check.h"

namespace tw {
namespace {

constexpr std::chrono::hours kRefreshInterval{24};

// A bad key is caught here, so it turns updates off instead of failing construction.
std::optional<minisign::PublicKey> usable_key(const UpdateSettings& settings) {
  if (settings.endpoint.empty()) return std::nullopt;
  try {
    return minisign::parse_public_key(settings.pubkey);
  } catch (const minisign::Error&) {
    return std::nullopt;
  }
}

}  // namespace

UpdateStatus::UpdateStatus(const UpdateSettings& settings, SemanticVersion current)
    : settings_(settings), key_(usable_key(settings)), current_(std::move(current)) {}

void UpdateStatus::refresh(HttpClient& http, std::function<bool()> keep_going) {
  if (!key_) return;
  try {
    ReleaseManifest release = fetch_release_manifest(http, settings_, std::move(keep_going));
    // A manifest whose signature names another key id is ignored, and latest_ stays as it was.
    if (minisign::parse_signature(release.signature).key_id != key_->key_id) return;
    std::lock_guard lock(mutex_);
    // Only the assignment is locked; the network fetch runs outside the lock, so record() never
    // waits on it.
    latest_ = release.version;
  } catch (const std::exception&) {
    // Offline, or no manifest hosted: the line shows what was known.
  }
}

nlohmann::ordered_json UpdateStatus::record() const {
  std::lock_guard lock(mutex_);
  // updateAvailable needs a known latest version strictly greater than current_. Before any good
  // fetch, latestVersion is null.
  return {{"configured", key_.has_value()},
          {"updateAvailable", latest_ && *latest_ > current_},
          {"latestVersion", latest_ ? nlohmann::ordered_json(latest_->text()) : nullptr},
          {"currentVersion", current_.text()}};
}

UpdateStatusRefresher::UpdateStatusRefresher(UpdateStatus& status, HttpClient& http)
    : thread_([&status, &http](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        do {
          status.refresh(http, [&stop] { return !stop.stop_requested(); });
          std::unique_lock lock(mutex);
          // The predicate is always false, so the wait ends only when 24 hours pass or the stop
          // token fires. keep_going also lets a fetch in progress see the stop.
          wake.wait_for(lock, stop, kRefreshInterval, [] { return false; });
        } while (!stop.stop_requested());
      }) {}

}  // namespace tw
