#pragma once
// Where the backend's resources are read from and where its data is kept.

#include <filesystem>

namespace tw::shell {

struct BackendPaths {
  std::filesystem::path backend_root;        // handed to the backend as its argument
  std::filesystem::path default_model_list;  // seed source, read only
  std::filesystem::path data_folder;         // DASHBOARD_DATA_DIR
  std::filesystem::path model_folder;
  std::filesystem::path custom_model_list;  // DASHBOARD_CUSTOM_MODELS_FILE
};

BackendPaths derive_backend_paths(const std::filesystem::path& resource_dir,
                                  const std::filesystem::path& data_dir);

// Copies the default model list once: only when there is no custom list yet and
// the default exists. Returns whether a copy was made; failures are ignored.
bool seed_custom_model_list(const BackendPaths& paths);

}  // namespace tw::shell
