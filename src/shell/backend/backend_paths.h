#pragma once
// Where the backend's resources are read from and where its data is kept.

#include <filesystem>
#include <optional>
#include <string>

namespace tw::shell {

struct BackendPaths {
  std::filesystem::path backend_root;        // handed to the backend as its argument
  std::filesystem::path default_model_list;  // seed source, read only
  std::filesystem::path data_folder;         // DASHBOARD_DATA_DIR
  std::filesystem::path model_folder;
  std::filesystem::path custom_model_list;  // DASHBOARD_CUSTOM_MODELS_FILE
};

// The resource directory: "share/tokenwarden" beside the executable's folder when
// installed, else the source tree the executable was built from. Nothing when
// neither exists.
std::optional<std::filesystem::path> find_resource_dir(const std::filesystem::path& executable_dir,
                                                       const std::filesystem::path& build_tree_dir);

// The per-user data directory: $XDG_DATA_HOME (or ~/.local/share) + bundle id.
// Throws std::runtime_error when neither variable gives an absolute folder.
std::filesystem::path user_data_dir(const char* xdg_data_home, const char* home);

// "resources-app" under the resource directory when that folder exists, else the
// resource directory itself.
std::filesystem::path choose_backend_root(const std::filesystem::path& resource_dir);

BackendPaths derive_backend_paths(const std::filesystem::path& resource_dir,
                                  const std::filesystem::path& data_dir);

// Creates `folder` and its missing parents, readable by the owner only; an
// existing folder is accepted. Throws std::runtime_error on failure.
void create_private_folder(const std::filesystem::path& folder);

// Copies the default model list once: only when there is no custom list yet and
// the default exists. Returns whether a copy was made; failures are ignored.
bool seed_custom_model_list(const BackendPaths& paths);

}  // namespace tw::shell
