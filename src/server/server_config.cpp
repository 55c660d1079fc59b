/*
 * Turns the command-line arguments and the environment into a StartRequest: either a ServerConfig
 * to run with, or text to print together with an exit code. read_start_request scans the arguments
 * first, so help, version and bad options are answered before any environment value is read. It
 * then fills the config one setting at a time. The first bad value returns a refusal with exit
 * code 2. The bind address is checked last, against whether a token was set. Environment values
 * that are set but empty count as unset throughout.
 */
#include "server/server_config.h"

#include <charconv>

#include "common/app_identity.h"
#include "common/app_paths.h"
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
    "       tokenwarden-server users add NAME --role viewer|editor|admin | list | remove NAME\n"
    "\n"
    "People with tokens and roles of their own (see `tokenwarden-server users --help`).\n"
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
    "                                x-tokenwarden-token header\n"
    "  TOKENWARDEN_LEDGER_DETAIL_DAYS  days each execution and LLM call is kept in the\n"
    "                                ledger (default and least 180); totals are kept for good\n"
    "  TOKENWARDEN_COLLECT_SECONDS   seconds between two rounds that bring the ledger up\n"
    "                                to date with every stored n8n connection (default 60)\n";

// The resources' backend root; without any, the executable's folder, which
// then holds no default model list.
std::filesystem::path default_backend_root(const std::filesystem::path& executable_dir) {
  auto resource_dir = find_resource_dir(executable_dir, TW_SOURCE_DIR);
  return resource_dir ? choose_backend_root(*resource_dir) : executable_dir;
}

// Accepts only a whole string of digits from 1 to 65535. "8080x" fails the end check, "0" and
// "70000" fail the range check, and "-1" is rejected by from_chars itself for an unsigned type.
std::optional<unsigned short> parse_port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<unsigned short>(value);
}

// Zero is accepted; only a negative number or text that is not entirely digits is refused.
std::optional<int> parse_descriptor(const std::string& text) {
  int value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Leaves config empty, which is what tells the caller to print `output` and exit instead of
// serving.
StartRequest finished(std::string output, int exit_code = 0) {
  StartRequest request;
  request.output = std::move(output);
  request.exit_code = exit_code;
  return request;
}

// Every refusal shares the program-name prefix and exit code 2, unlike help and version, which
// exit with 0.
StartRequest refused(const std::string& lines) {
  return finished("tokenwarden-server: " + lines, 2);
}

// A whole number from `low` to `high`.
std::optional<int> parse_in_range(const std::string& text, int low, int high) {
  int value = 0;
  // A number too large for int makes from_chars report result_out_of_range, so it is refused
  // instead of wrapping.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
  auto value = env(name);
  // An empty value is folded into nullopt, so PORT="" keeps the default port instead of failing to
  // parse.
  return value && !value->empty() ? value : std::nullopt;
}

}  // namespace

std::filesystem::path data_dir_from(const EnvLookup& env) {
  if (auto data_dir = non_empty(env, "DASHBOARD_DATA_DIR")) return *data_dir;
  try {
    return data_folder_in(user_data_dir(env));
  } catch (const std::runtime_error& e) {
    // Keeps the lookup's own message and adds the variable that would avoid the lookup.
    throw std::runtime_error(std::string(e.what()) + " (or set DASHBOARD_DATA_DIR)");
  }
}

StartRequest read_start_request(const std::vector<std::string>& args, const EnvLookup& env,
                                const std::filesystem::path& executable_dir) {
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    // Arguments are handled in order, so "--help" after an unknown option is never reached,
    // because the refusal returns first.
    if (arg == "--help" || arg == "-h") return finished(kUsage);
    if (arg == "--version")
      return finished(std::string("tokenwarden-server ") + kAppVersion + "\n");
    // Anything starting with a dash is treated as an option, including a lone "-".
    if (arg.rfind("-", 0) == 0) return refused("unknown option " + arg + "\n" + kUsage);
    positional.push_back(arg);
  }
  if (positional.size() > 1) return refused(std::string("too many arguments\n") + kUsage);

  ServerConfig config;
  config.port = kWebModePort;
  if (auto port = non_empty(env, "PORT")) {
    auto parsed = parse_port(*port);
    if (!parsed) return refused("PORT must be a number from 1 to 65535\n");
    config.port = *parsed;
  }
  try {
    config.data_dir = data_dir_from(env);
  } catch (const std::runtime_error& e) {
    return refused(std::string(e.what()) + "\n");
  }
  auto models = non_empty(env, "DASHBOARD_CUSTOM_MODELS_FILE");
  // Without an override, the model list sits in the parent of the data folder, so it follows
  // DASHBOARD_DATA_DIR when that is set.
  config.custom_models_file =
      models ? std::filesystem::path(*models) : model_list_in(config.data_dir.parent_path());
  config.backend_root = positional.empty() ? default_backend_root(executable_dir)
                                           : std::filesystem::path(positional.front());
  // Read without non_empty: an empty TOKENWARDEN_TOKEN leaves the token empty, and the bind check
  // below then counts it as no token.
  config.token = env(kTokenEnv).value_or("");
  if (auto days = non_empty(env, "TOKENWARDEN_LEDGER_DETAIL_DAYS")) {
    auto parsed = parse_in_range(*days, kMinLedgerDetailDays, kMaxLedgerDetailDays);
    if (!parsed) {
      // The numbers in this message are written out by hand and match kMinLedgerDetailDays and
      // kMaxLedgerDetailDays.
      return refused("TOKENWARDEN_LEDGER_DETAIL_DAYS must be a number of days from 180 to 36500\n");
    }
    config.ledger_detail_days = *parsed;
  }
  if (auto seconds = non_empty(env, "TOKENWARDEN_COLLECT_SECONDS")) {
    auto parsed = parse_in_range(*seconds, kMinCollectSeconds, kMaxCollectSeconds);
    if (!parsed) {
      return refused("TOKENWARDEN_COLLECT_SECONDS must be a number of seconds from " +
                     std::to_string(kMinCollectSeconds) + " to " +
                     std::to_string(kMaxCollectSeconds) + "\n");
    }
    config.collect_seconds = *parsed;
  }
  if (auto fd = non_empty(env, kListenFdEnv)) {
    auto parsed = parse_descriptor(*fd);
    if (!parsed) return refused(std::string(kListenFdEnv) + " must be a descriptor number\n");
    config.listen_fd = *parsed;
  }
  if (auto bind = non_empty(env, "BIND")) config.bind_address = *bind;
  // Runs after the token and BIND are both read, because bind_refusal needs to know whether a
  // token exists; it returns the refusal text, or nothing when the address is allowed.
  if (auto refusal = bind_refusal(config.bind_address, !config.token.empty()))
    return refused(*refusal + "\n");
  // On success, output stays empty and exit_code stays 0.
  StartRequest request;
  request.config = std::move(config);
  return request;
}

}  // namespace tw
