// tokenwarden-server: the backend service of Tokenwarden.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

#include "common/app_identity.h"
#include "common/app_paths.h"
#include "common/atomic_file.h"
#include "common/http_client.h"
#include "common/page_assets.h"
#include "common/time_util.h"
#include "server/delivery/budget_check.h"
#include "server/delivery/report_scheduler.h"
#include "server/delivery/sealing_key.h"
#include "server/http/backend_server.h"
#include "server/http/bind_policy.h"
#include "server/routes/services.h"
#include "server/server_config.h"
#include "server/storage/database.h"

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

int serve(const tw::ServerConfig& config) {
  tw::create_private_folder(config.data_dir);
  tw::create_private_folder(config.custom_models_file.parent_path());
  tw::remove_leftover_temporaries(config.custom_models_file);
  tw::Database db(config.data_dir / "tokenwarden.db");
  tw::SettingsStore settings(db);
  tw::PricingStore pricing(settings, shipped_price_table());
  tw::CustomModelsStore custom_models(config.custom_models_file,
                                      tw::model_list_in(config.backend_root));
  tw::ChangelogStore changelog(db);
  tw::HttpClient http;
  tw::LedgerStore ledger(db, tw::LedgerRetention{config.ledger_detail_days});
  tw::StatsService stats(ledger, http);
  const tw::SealingKeySource sealing =
      tw::sealing_key_for(config.data_dir, tw::process_environment(),
                          tw::sealed_secrets_stored(settings) || tw::connections_stored(db));
  const tw::SecretBox box(sealing.key);
  tw::ConnectionStore connections(db, box);
  tw::WorkflowDirectory workflow_directory;
  tw::UpdateStatus update_status(tw::update_settings(tw::process_environment()),
                                 *tw::parse_semantic_version(tw::kAppVersion));
  tw::UpdateStatusRefresher update_refresher(update_status, http);
  tw::ReportStore report_store(db);
  tw::ReportService reports(report_store, db, stats, http, pricing);
  tw::CustomDataService custom_data(db, pricing, stats, http);
  tw::ReportSettingsStore report_settings(settings, box, sealing.problem);
  if (const auto problem = report_settings.sealing_problem()) {
    std::fprintf(stderr, "tokenwarden-server: %s\n", problem->c_str());
  }
  tw::DeliveryLog deliveries(db);
  tw::ReportMailer mailer([&http](const tw::MailSettings& mail) {
    return tw::make_mail_transport(mail, tw::MailEndpoints{}, http);
  });
  tw::N8nVersionMemory n8n_versions;
  // Budgets are checked after every collector round, from the ledger the
  // round just brought up to date and the workflows it listed.
  tw::BudgetCheck budget({report_settings, deliveries, mailer,
                          [&reports](const tw::N8nConnection& connection,
                                     const tw::ReportPeriod& period, const std::string& group_by,
                                     const std::optional<tw::WorkflowOutlines>& workflows) {
                            return reports.summarize_ledger(connection, period, group_by,
                                                            workflows);
                          }},
                         tw::now_epoch_ms);
  // Spend guards act after every collector round too.
  tw::GuardStore guard_store(db, settings, box);
  tw::GuardService guards({guard_store,
                           db,
                           connections,
                           pricing,
                           report_settings,
                           mailer,
                           {http, n8n_versions, changelog}},
                          tw::now_epoch_ms);
  // After the budget check and the guards, so that its rounds stop before they go.
  tw::LedgerCollector collector(stats, ledger, connections, http,
                                std::chrono::seconds(config.collect_seconds));
  collector.after_each_round([&budget](const tw::KnownWorkflows& known) { budget.run(known); });
  collector.after_each_round([&guards](const tw::KnownWorkflows& known) { guards.run(known); });
  tw::Services services{http,         pricing,   custom_models,      changelog,
                        stats,        collector, workflow_directory, update_status,
                        report_store, reports,   custom_data,        report_settings,
                        deliveries,   mailer,    n8n_versions,       connections,
                        guards};
  tw::ReportScheduler scheduler({report_settings, deliveries, reports, collector, mailer},
                                tw::now_epoch_ms);
  scheduler.start();

  tw::BackendServer server(tw::api_router(services), config.token);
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
