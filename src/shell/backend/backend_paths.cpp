#include "shell/backend/backend_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/app_identity.h"

namespace fs = std::filesystem;

namespace tw::shell {

std::optional<fs::path> find_resource_dir(const fs::path& executable_dir,
                                          const fs::path& build_tree_dir) {
  std::error_code ec;
  for (const fs::path& candidate :
       {executable_dir.parent_path() / "share" / "tokenwarden", build_tree_dir}) {
    if (!candidate.empty() && fs::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

fs::path user_data_dir(const char* xdg_data_home, const char* home) {
  fs::path base;
  if (xdg_data_home && fs::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home && fs::path(home).is_absolute()) {
    base = fs::path(home) / ".local" / "share";
  } else {
    throw std::runtime_error(
        "cannot resolve the data directory: neither XDG_DATA_HOME nor HOME is set");
  }
  return base / kBundleId;
}

fs::path choose_backend_root(const fs::path& resource_dir) {
  std::error_code ec;
  fs::path packaged = resource_dir / "resources-app";
  return fs::is_directory(packaged, ec) ? packaged : resource_dir;
}

BackendPaths derive_backend_paths(const fs::path& resource_dir, const fs::path& data_dir) {
  fs::path root = choose_backend_root(resource_dir);
  return BackendPaths{
      .backend_root = root,
      .default_model_list = root / "custom_models" / "models.json",
      .data_folder = data_dir / "data",
      .model_folder = data_dir / "custom_models",
      .custom_model_list = data_dir / "custom_models" / "models.json",
  };
}

void create_private_folder(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    throw std::runtime_error("create folder " + partial.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw std::runtime_error("create folder " + folder.string() + ": not a directory");
  }
}

bool seed_custom_model_list(const BackendPaths& paths) {
  std::error_code ec;
  if (fs::exists(paths.custom_model_list, ec) || ec) return false;
  if (!fs::exists(paths.default_model_list, ec)) return false;
  // copy_options::none refuses to overwrite, should the file appear meanwhile.
  return fs::copy_file(paths.default_model_list, paths.custom_model_list, fs::copy_options::none,
                       ec);
}

}  // namespace tw::shell
