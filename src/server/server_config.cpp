#include "server/server_config.h"

#include <charconv>

#include "common/app_identity.h"
#include "server/http/bind_policy.h"

namespace tw {
namespace {

constexpr const char* kUsage =
    "Usage: tokenwarden-server [BACKEND_ROOT]\n"
    "\n"
    "The Tokenwarden backend service. Serves the dashboard at http://127.0.0.1:PORT/\n"
    "and its API under /api/.\n"
    "\n"
    "BACKEND_ROOT  folder holding custom_models/models.json (the default model list)\n"
    "\n"
    "Environment:\n"
    "  BIND                          address to listen on (default 127.0.0.1); any\n"
    "                                other than loopback needs TOKENWARDEN_TOKEN\n"
    "  PORT                          port (default 5757)\n"
    "  DASHBOARD_DATA_DIR            data folder (default ~/.local/share/"
    "app.tokenwarden.desktop/data)\n"
    "  DASHBOARD_CUSTOM_MODELS_FILE  custom model list (default ../custom_models/models.json\n"
    "                                beside the data folder)\n"
    "  TOKENWARDEN_TOKEN             when set, every /api/ request must carry it in the\n"
    "                                x-tokenwarden-token header\n";

std::filesystem::path user_data_root(const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return std::filesystem::current_path();
}

std::filesystem::path default_backend_root(const std::filesystem::path& executable_dir) {
  for (const auto& candidate : {executable_dir / "resources-app",
                                executable_dir / ".." / "share" / "tokenwarden" / "resources-app",
                                std::filesystem::path(TW_SOURCE_DIR) / "resources-app"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return executable_dir;
}

std::optional<unsigned short> parse_port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<unsigned short>(value);
}

}  // namespace

StartRequest read_start_request(const std::vector<std::string>& args, const EnvLookup& env,
                                const std::filesystem::path& executable_dir) {
  StartRequest request;
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      request.output = kUsage;
      return request;
    }
    if (arg == "--version") {
      request.output = std::string("tokenwarden-server ") + kAppVersion + "\n";
      return request;
    }
    if (arg.rfind("-", 0) == 0) {
      request.output = "tokenwarden-server: unknown option " + arg + "\n" + kUsage;
      request.exit_code = 2;
      return request;
    }
    positional.push_back(arg);
  }
  if (positional.size() > 1) {
    request.output = std::string("tokenwarden-server: too many arguments\n") + kUsage;
    request.exit_code = 2;
    return request;
  }

  ServerConfig config;
  config.port = kWebModePort;
  if (auto port = env("PORT"); port && !port->empty()) {
    auto parsed = parse_port(*port);
    if (!parsed) {
      request.output = "tokenwarden-server: PORT must be a number from 1 to 65535\n";
      request.exit_code = 2;
      return request;
    }
    config.port = *parsed;
  }
  auto data_dir = env("DASHBOARD_DATA_DIR");
  config.data_dir = data_dir && !data_dir->empty() ? std::filesystem::path(*data_dir)
                                                   : user_data_root(env) / kBundleId / "data";
  auto models = env("DASHBOARD_CUSTOM_MODELS_FILE");
  config.custom_models_file = models && !models->empty()
                                  ? std::filesystem::path(*models)
                                  : config.data_dir.parent_path() / "custom_models" / "models.json";
  config.backend_root = positional.empty() ? default_backend_root(executable_dir)
                                           : std::filesystem::path(positional.front());
  config.token = env(kTokenEnv).value_or("");
  if (auto bind = env("BIND"); bind && !bind->empty()) config.bind_address = *bind;
  if (auto refusal = bind_refusal(config.bind_address, !config.token.empty())) {
    request.output = "tokenwarden-server: " + *refusal + "\n";
    request.exit_code = 2;
    return request;
  }
  request.config = std::move(config);
  return request;
}

}  // namespace tw
