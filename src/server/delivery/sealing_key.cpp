/*
 * Finds the sealing key for a data folder. sealing_key_for prefers an existing key file, then the
 * secret service, then a key file made by key_from_file.
 */
#include "server/delivery/sealing_key.h"

#include <sys/stat.h>

#include "common/atomic_file.h"

namespace tw {

std::filesystem::path key_file_beside(const std::filesystem::path& data_dir) {
  std::filesystem::path folder = data_dir.lexically_normal();
  // A trailing slash leaves an empty filename: "/srv/tw/data/" gives "/srv/tw/data-secrets.key".
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + "-secrets.key");
}

namespace {

std::string_view without_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<SealingKey> read_key(const std::filesystem::path& file) {
  try {
    return SealingKey::from_text(without_blanks(read_file(file)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SealingKeySource key_from_file(const std::filesystem::path& file, bool secrets_stored) {
  std::error_code ec;
  // symlink_status does not follow a link. Any status error other than not-found also counts as
  // existing, so such a file is never written.
  const bool exists =
      std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
  if (exists) {
    ::chmod(file.c_str(), S_IRUSR | S_IWUSR);
    if (auto key = read_key(file)) return {*key, ""};
    return {SealingKey::random(), file.string() + " holds no readable key"};
  }
  // The fresh key is not written, so the missing file is not replaced by one that cannot open the
  // stored secrets.
  if (secrets_stored) return {SealingKey::random(), file.string() + " is missing"};
  SealingKey key = SealingKey::random();
  write_file_atomically(file, key.text());
  return {key, ""};
}

SealingKeySource sealing_key_for(const std::filesystem::path& data_dir, const EnvLookup& env,
                                 bool secrets_stored) {
  const auto file = key_file_beside(data_dir);
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) {
    if (auto key = key_from_secret_service(data_dir, env)) return {*key, ""};
  }
  return key_from_file(file, secrets_stored);
}

}  // namespace tw
