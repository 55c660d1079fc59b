#pragma once
// The updater on our release manifest: newer releases are found by semantic
// version, downloaded over HTTPS beside the installation, verified with the
// configured minisign key, unpacked and swapped in.

#include <filesystem>

#include "common/http_client.h"
#include "common/update/minisign.h"
#include "common/update/update_settings.h"
#include "shell/update/updater.h"

namespace tw::shell {

class ManifestUpdater : public Updater {
 public:
  // `executable`: the running executable, <root>/bin/<name> of the installation
  // to replace. Throws std::runtime_error when there is no endpoint or the key is
  // not a minisign public key.
  ManifestUpdater(UpdateSettings settings, SemanticVersion current,
                  std::filesystem::path executable);

  std::optional<AvailableUpdate> check(std::stop_token stop) override;
  bool can_install() override;
  void download_and_install(const AvailableUpdate& update, const DownloadProgress& progress,
                            std::stop_token stop) override;

 private:
  void download(const std::string& url, const std::filesystem::path& file,
                const DownloadProgress& progress, const std::stop_token& stop);

  UpdateSettings settings_;
  minisign::PublicKey key_;
  SemanticVersion current_;
  std::filesystem::path executable_;
  HttpClient http_;
};

}  // namespace tw::shell
