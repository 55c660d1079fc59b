#pragma once
// The updater facility: checks the release manifest, then downloads, verifies and
// installs a newer release in place.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/update/release_manifest.h"

namespace tw::shell {

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  ReleaseManifest release;  // the facility's own download data
};

using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // A release newer than the running one, or nothing. Throws std::runtime_error
  // when the check fails.
  virtual std::optional<AvailableUpdate> check(std::stop_token stop) = 0;
  // Whether this user may replace the installed application; false for a tree
  // that someone else (a system package) installed.
  virtual bool can_install() = 0;
  // Throws std::runtime_error when the download, its verification or the
  // installation fails; the installed version is then left as it was.
  virtual void download_and_install(const AvailableUpdate& update, const DownloadProgress& progress,
                                    std::stop_token stop) = 0;
};

}  // namespace tw::shell
