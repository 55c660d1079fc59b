#pragma once
// How the service was started: `tokenwarden-server [BACKEND_ROOT]` with PORT,
// DASHBOARD_DATA_DIR, DASHBOARD_CUSTOM_MODELS_FILE and, under the shell,
// TOKENWARDEN_TOKEN. Alone (web mode) it falls back to a fixed port and the
// per-user data folder that the desktop app uses too.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"

namespace tw {

// The statistics read 180 days of executions; the ledger keeps them at least that long.
inline constexpr int kMinLedgerDetailDays = 180;
inline constexpr int kMaxLedgerDetailDays = 36500;
inline constexpr int kDefaultCollectSeconds = 60;
inline constexpr int kMinCollectSeconds = 5;
inline constexpr int kMaxCollectSeconds = 86400;

struct ServerConfig {
  std::string bind_address = "127.0.0.1";
  unsigned short port = 0;
  std::filesystem::path data_dir;
  std::filesystem::path custom_models_file;
  std::filesystem::path backend_root;
  std::string token;
  // Days each execution and call stays in the ledger; its totals stay for good.
  int ledger_detail_days = kMinLedgerDetailDays;
  // Seconds between two rounds of the ledger's collector.
  int collect_seconds = kDefaultCollectSeconds;
  // A listening socket inherited from the shell, served on instead of binding.
  std::optional<int> listen_fd;
};

// What the command line asked for: run with a config, or print text and exit.
struct StartRequest {
  std::optional<ServerConfig> config;
  std::string output;  // --help / --version text, or an error
  int exit_code = 0;
};

// DASHBOARD_DATA_DIR, else the per-user data folder the desktop app uses;
// throws std::runtime_error when there is neither.
std::filesystem::path data_dir_from(const EnvLookup& env);

StartRequest read_start_request(const std::vector<std::string>& args, const EnvLookup& env,
                                const std::filesystem::path& executable_dir);

}  // namespace tw
