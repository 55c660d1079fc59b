// tokenwarden-server: the backend service of Tokenwarden.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "common/app_identity.h"
#include "common/app_paths.h"
#include "common/page_assets.h"
#include "server/http/backend_server.h"
#include "server/http/bind_policy.h"
#include "server/people/users_command.h"
#include "server/routes/services.h"
#include "server/server_config.h"

namespace {

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}

nlohmann::ordered_json shipped_price_table() {
  const tw::PackedAsset* asset = tw::find_page_asset("/pricing.json");
  auto table = asset ? nlohmann::ordered_json::parse(tw::unpack(*asset), nullptr, false)
                     : nlohmann::ordered_json();
  if (!table.is_object())
    table = {{"exact", nlohmann::ordered_json::object()},
             {"rules", nlohmann::ordered_json::array()}};
  return table;
}

// SIGTERM and SIGINT are taken by a thread of their own, which stops the server;
// main then returns and every store closes normally.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

tw::ServicesConfig services_config(const tw::ServerConfig& config) {
  tw::ServicesConfig services;
  services.data_dir = config.data_dir;
  services.custom_models_file = config.custom_models_file;
  services.shipped_models = tw::model_list_in(config.backend_root);
  services.price_table = shipped_price_table();
  services.environment = tw::process_environment();
  services.update = tw::update_settings(services.environment);
  services.retention = tw::LedgerRetention{config.ledger_detail_days};
  services.collect_interval = std::chrono::seconds(config.collect_seconds);
  return services;
}

int serve(const tw::ServerConfig& config) {
  tw::Services services(services_config(config));
  if (const auto problem = services.report_settings.sealing_problem()) {
    std::fprintf(stderr, "tokenwarden-server: %s\n", problem->c_str());
  }
  services.start();

  tw::BackendServer server(tw::api_router(services), config.token,
                           tw::BackendServer::kDefaultMaxBody, tw::people_lookup(services));
  // Under the shell: its listening socket, which it holds for its whole run.
  const int port = config.listen_fd ? server.adopt(*config.listen_fd)
                                    : server.bind(config.bind_address, config.port);
  if (port < 0) {
    const std::string where =
        config.listen_fd ? "inherited descriptor " + std::to_string(*config.listen_fd)
                         : tw::url_host(config.bind_address) + ":" + std::to_string(config.port);
    std::fprintf(stderr, "tokenwarden-server: cannot listen on %s\n", where.c_str());
    return 1;
  }
  const std::string host = config.listen_fd ? "127.0.0.1" : tw::url_host(config.bind_address);
  const std::string address = host + ":" + std::to_string(port);
  sigset_t signals = stop_signals();
  std::thread stopper([&server, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  });
  std::printf("Tokenwarden %s backend listening on http://%s/\n", tw::kAppVersion, address.c_str());
  std::fflush(stdout);
  const bool ok = server.run();
  // Wake the signal thread if the server ended by itself.
  ::kill(::getpid(), SIGTERM);
  stopper.join();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "users") {
    try {
      const auto data_dir = tw::data_dir_from(tw::process_environment());
      return tw::run_users_command({args.begin() + 1, args.end()}, data_dir, std::cout, std::cerr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tokenwarden-server: %s\n", e.what());
      return 2;
    }
  }
  auto start = tw::read_start_request(args, tw::process_environment(), executable_dir());
  if (!start.config) {
    (start.exit_code == 0 ? std::cout : std::cerr) << start.output;
    return start.exit_code;
  }
  try {
    return serve(*start.config);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tokenwarden-server: %s\n", e.what());
    return 1;
  }
}
