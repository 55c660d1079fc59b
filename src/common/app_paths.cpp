/*
 * Resolves Tokenwarden's folders from the environment and the filesystem: the per-user data
 * directory from XDG_DATA_HOME or HOME, fixed subpaths under it, the resource directory beside the
 * executable or in the build tree, and the backend root inside that. Disk probes pass an
 * error_code, so an unreadable path counts as absent instead of throwing. create_private_folder
 * builds a path one component at a time with mode 0700, then checks that the result is a
 * directory.
 */
#include "common/app_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/app_identity.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

std::optional<fs::path> absolute_path(const EnvLookup& env, const char* name) {
  auto value = env(name);
  // An unset variable and a relative value both give nullopt; an empty value is relative too, so
  // it is ignored as well.
  if (!value || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

}  // namespace

fs::path user_data_dir(const EnvLookup& env) {
  if (auto xdg = absolute_path(env, "XDG_DATA_HOME")) return *xdg / kBundleId;
  if (auto home = absolute_path(env, "HOME")) return *home / ".local" / "share" / kBundleId;
  throw std::runtime_error(
      "cannot resolve the data directory: neither XDG_DATA_HOME nor HOME is an absolute path");
}

fs::path data_folder_in(const fs::path& data_dir) { return data_dir / "data"; }

fs::path model_list_in(const fs::path& root) { return root / "custom_models" / "models.json"; }

std::optional<fs::path> find_resource_dir(const fs::path& executable_dir,
                                          const fs::path& build_tree_dir) {
  std::error_code ec;
  for (const fs::path& candidate :
       {executable_dir.parent_path() / "share" / "tokenwarden", build_tree_dir}) {
    // An empty build_tree_dir is skipped instead of being probed as the current folder. The
    // installed location is tried first.
    if (!candidate.empty() && fs::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

fs::path choose_backend_root(const fs::path& resource_dir) {
  std::error_code ec;
  fs::path packaged = resource_dir / "resources-app";
  return fs::is_directory(packaged, ec) ? packaged : resource_dir;
}

// mkdir with the mode, part by part: no umask change, which would race with
// other threads creating files.
void create_private_folder(const fs::path& folder) {
  if (folder.empty()) return;
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // EEXIST is accepted for every part, so existing parents keep their own modes. A file already
    // standing at that name also passes here and is caught by the directory check below.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "create folder " + partial.string());
    }
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw std::system_error(std::make_error_code(std::errc::not_a_directory),
                            "create folder " + folder.string());
  }
}

}  // namespace tw
