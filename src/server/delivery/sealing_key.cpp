#include "server/delivery/sealing_key.h"

#include <sys/stat.h>

#include "common/atomic_file.h"

namespace tw {

std::filesystem::path key_file_beside(const std::filesystem::path& data_dir) {
  std::filesystem::path folder = data_dir.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + "-secrets.key");
}

SealingKey key_from_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    ::chmod(file.c_str(), S_IRUSR | S_IWUSR);
    if (auto key = SealingKey::from_text(read_file(file))) return *key;
  }
  SealingKey key = SealingKey::random();
  write_file_atomically(file, key.text());
  return key;
}

SealingKey sealing_key_for(const std::filesystem::path& data_dir, const EnvLookup& env) {
  const auto file = key_file_beside(data_dir);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (auto key = key_from_secret_service(data_dir, env)) return *key;
  }
  return key_from_file(file);
}

}  // namespace tw
