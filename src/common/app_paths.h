#pragma once
// Where Tokenwarden's files are, for the shell and the backend alike: the
// per-user data directory, the resources installed beside the executables, and
// owner-only folders.

#include <filesystem>
#include <optional>

#include "common/environment.h"

namespace tw {

// $XDG_DATA_HOME/<bundle id>, or $HOME/.local/share/<bundle id> when
// XDG_DATA_HOME is unset, empty or relative (XDG says to ignore relative values).
// Throws std::runtime_error when HOME is not an absolute path either.
std::filesystem::path user_data_dir(const EnvLookup& env);

// "data" under the data directory: the database's folder.
std::filesystem::path data_folder_in(const std::filesystem::path& data_dir);

// "custom_models/models.json" under `root`: the user's model list under the data
// directory, the default one under the backend root.
std::filesystem::path model_list_in(const std::filesystem::path& root);

// "share/tokenwarden" beside the executable's folder when installed, else the
// source tree the executable was built from. Nothing when neither exists.
std::optional<std::filesystem::path> find_resource_dir(const std::filesystem::path& executable_dir,
                                                       const std::filesystem::path& build_tree_dir);

// "resources-app" under the resource directory when that folder exists, else
// the resource directory itself.
std::filesystem::path choose_backend_root(const std::filesystem::path& resource_dir);

// Creates `folder` and its missing parents, each readable by the owner only
// (0700). An existing folder is accepted as the user left it; an empty path is
// the current folder. Throws std::system_error when a part cannot be created or
// is not a folder.
void create_private_folder(const std::filesystem::path& folder);

}  // namespace tw
