/*
 * Implements Updater on the release manifest. check compares the manifest's version with the
 * running one. download_and_install removes old scratch entries and downloads into a file beside
 * the installation. It then verifies the file's minisign signature and signed version, unpacks
 * into a staging folder and swaps that folder in. Every scratch path is a ScratchPath, removed
 * when the call ends, whether it returns or throws; after a swap the staging folder holds the old
 * tree and is removed the same way.
 */
#include "shell/update/manifest_updater.h"

#include <stdexcept>

#include "common/update/capped_download.h"
#include "common/update/release_check.h"
#include "common/update/signed_version.h"
#include "shell/update/archive_unpacker.h"
#include "shell/update/installation.h"

namespace tw::shell {
namespace {

// Far above any release archive; an endless or oversized download stops here.
constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
// Used as the request timeout for the archive download.
constexpr std::chrono::minutes kDownloadTimeout{20};

}  // namespace

// key_ is parsed from settings_.pubkey in the initializer list; this works because settings_ is
// declared, and so initialized, before key_.
ManifestUpdater::ManifestUpdater(UpdateSettings settings, SemanticVersion current,
                                 std::filesystem::path executable)
    : settings_(std::move(settings)),
      key_(minisign::parse_public_key(settings_.pubkey)),
      current_(std::move(current)),
      executable_(std::move(executable)) {
  if (settings_.endpoint.empty()) throw std::runtime_error("no update endpoint is configured");
}

std::optional<AvailableUpdate> ManifestUpdater::check(std::stop_token stop) {
  ReleaseManifest release =
      fetch_release_manifest(http_, settings_, [&stop] { return !stop.stop_requested(); });
  // An equal version is no update; only a strictly newer release is returned.
  if (release.version <= current_) return std::nullopt;
  return AvailableUpdate{release.version.text(), release.notes, std::move(release)};
}

bool ManifestUpdater::can_install() {
  try {
    return Installation(executable_).replaceable_by_user();
  } catch (const std::runtime_error&) {
    return true;  // not an installation tree: the install step says why it cannot
  }
}

void ManifestUpdater::download(const std::string& url, const std::filesystem::path& file,
                               const DownloadProgress& progress, const std::stop_token& stop) {
  HttpRequest request = update_request(settings_, url, [&stop] { return !stop.stop_requested(); });
  request.timeout = kDownloadTimeout;
  // Passes each count on to progress and returns false once a stop is requested.
  request.progress = [&stop, &progress](std::uint64_t received, std::uint64_t total) {
    progress(received, total);
    return !stop.stop_requested();
  };
  download_capped(http_, std::move(request), file, kMaxArchiveBytes);
}

void ManifestUpdater::download_and_install(const AvailableUpdate& update,
                                           const DownloadProgress& progress, std::stop_token stop) {
  const Installation installation(executable_);
  installation.remove_leftovers();
  const ScratchPath archive = installation.new_download_file();
  download(update.release.url, archive.path(), progress, stop);
  const minisign::Signature signature = minisign::parse_signature(update.release.signature);
  // The signature is checked over the whole downloaded file before anything is unpacked from it.
  minisign::verify_file(key_, signature, archive.path());
  check_signed_version(signature.trusted_comment, update.release.version, current_);

  const ScratchPath staged = installation.new_staging_folder();
  unpack_archive(archive.path(), staged.path());
  // The swap is the final step and cannot be undone, so a stop that arrives during unpacking still
  // leaves the old version in place.
  if (stop.stop_requested()) throw std::runtime_error("the application is ending");
  installation.replace_with(staged.path());
}

}  // namespace tw::shell
