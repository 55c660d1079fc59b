/*
 * Derives the backend's locations from the resource and data directories, and seeds the user's
 * model list from the shipped default on first run. derive_backend_paths picks the root and the
 * folders through the app path helpers. seed_custom_model_list reads its result and copies at most
 * once.
 */
#include "shell/backend/backend_paths.h"

#include <system_error>

#include "common/app_paths.h"

namespace fs = std::filesystem;

namespace tw::shell {

BackendPaths derive_backend_paths(const fs::path& resource_dir, const fs::path& data_dir) {
  const fs::path root = choose_backend_root(resource_dir);
  // The model folder is taken as the custom list's parent, so the two always name the same place.
  const fs::path custom_model_list = model_list_in(data_dir);
  return BackendPaths{
      .backend_root = root,
      .default_model_list = model_list_in(root),
      .data_folder = data_folder_in(data_dir),
      .model_folder = custom_model_list.parent_path(),
      .custom_model_list = custom_model_list,
  };
}

bool seed_custom_model_list(const BackendPaths& paths) {
  std::error_code ec;
  // An error while checking also returns false: nothing is copied when it is unknown whether a
  // custom list already exists.
  if (fs::exists(paths.custom_model_list, ec) || ec) return false;
  if (!fs::exists(paths.default_model_list, ec)) return false;
  // copy_options::none refuses to overwrite, should the file appear meanwhile.
  return fs::copy_file(paths.default_model_list, paths.custom_model_list, fs::copy_options::none,
                       ec);
}

}  // namespace tw::shell
