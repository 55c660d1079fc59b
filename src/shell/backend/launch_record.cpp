/*
 * Builds the backend's launch record. The backend root is its one argument. The environment
 * carries the port, the data paths, the run token and the descriptor number under which the
 * listening socket is inherited.
 */
#include "shell/backend/launch_record.h"

#include "common/app_identity.h"
#include "shell/proxy/utf8_text.h"

namespace tw::shell {

// Environment values built from paths are always valid UTF-8, whatever bytes the path holds.
std::string path_text(const std::filesystem::path& path) { return valid_utf8(path.native()); }

LaunchRecord make_launch_record(const std::filesystem::path& program, const BackendPaths& paths,
                                int listening_socket, std::uint16_t port,
                                const std::string& run_token) {
  // The environment names the fixed kInheritedListenFd, not listening_socket's own number; the
  // socket itself travels in inherited_socket.
  return LaunchRecord{
      .program = program,
      .args = {path_text(paths.backend_root)},
      .env = {{"PORT", std::to_string(port)},
              {"DASHBOARD_DATA_DIR", path_text(paths.data_folder)},
              {"DASHBOARD_CUSTOM_MODELS_FILE", path_text(paths.custom_model_list)},
              {kTokenEnv, run_token},
              {kListenFdEnv, std::to_string(kInheritedListenFd)}},
      .inherited_socket = listening_socket,
  };
}

}  // namespace tw::shell
