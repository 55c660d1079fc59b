/*
 * Builds the server's services, wiring its stores onto one database and one http client, then
 * starts the background work. Some steps must run in order. The folders are prepared inside db's
 * initializer, before the database opens. sealing_of reads settings and db, and box_ is made from
 * the chosen key before connections, report_settings and guard_store take it. After each collector
 * round, the constructor hooks the budget and guard checks. start() then starts the scheduler and,
 * once only, the update refresher.
 */
#include "server/wiring/services.h"

#include "common/app_identity.h"
#include "common/app_paths.h"
#include "common/atomic_file.h"
#include "common/time_util.h"
#include "server/lease/sole_process_lease.h"
#include "server/storage/database_file.h"

namespace tw {
namespace {

// The folders exist and hold no half-written file before any store opens.
std::filesystem::path prepared_database(const ServicesConfig& config) {
  // Runs in db's initializer, so the folders exist before the database file is opened.
  create_private_folder(config.data_dir);
  create_private_folder(config.custom_models_file.parent_path());
  // Clears temporaries left beside the custom models file before anything reads it.
  remove_leftover_temporaries(config.custom_models_file);
  return config.data_dir / kDatabaseFileName;
}

// A sealing key given in the config wins, with an empty problem. Otherwise sealing_key_for decides
// from the data folder and environment, and it is told whether sealed secrets or connections are
// already stored.
SealingKeySource sealing_of(const ServicesConfig& config, SettingsStore& settings, Database& db) {
  if (config.sealing_key) return {*config.sealing_key, ""};
  return sealing_key_for(config.data_dir, config.environment,
                         sealed_secrets_stored(settings) || connections_stored(db));
}

}  // namespace

// config.guard_clock and config.lease replace now_epoch_ms and a new SoleProcessLease when set;
// collector and scheduler share the same lease.
Services::Services(const ServicesConfig& config)
    : db(prepared_database(config)),
      settings(db),
      pricing(settings, config.price_table),
      custom_models(config.custom_models_file, config.shipped_models),
      changelog(db),
      users(db),
      ledger(db, config.retention, pricing.prompt_bands()),
      stats(ledger, http, config.scan_limits),
      sealing_(sealing_of(config, settings, db)),
      box_(sealing_.key),
      connections(db, box_),
      update_status(config.update, *parse_semantic_version(kAppVersion)),
      report_store(db),
      reports(report_store, db, stats, http, pricing, config.report_limits),
      custom_data(db, pricing, stats, http),
      report_settings(settings, box_, sealing_.problem),
      deliveries(db),
      mail_endpoints(config.mail_endpoints),
      mailer([this](const MailSettings& mail) {
        // mailer holds a factory, so every use builds a transport from the mail settings it is
        // handed.
        return make_mail_transport(mail, mail_endpoints, http);
      }),
      budget(
          {report_settings, deliveries, mailer,
           [this](const N8nConnection& connection, const ReportPeriod& period,
                  const std::string& group_by, const std::optional<WorkflowOutlines>& workflows) {
             // budget reaches reports only through this lambda, which captures this and calls it
             // when it runs.
             return reports.summarize_ledger(connection, period, group_by, workflows);
           }},
          now_epoch_ms),
      guard_store(db, settings, box_),
      guards({guard_store,
              db,
              connections,
              pricing,
              report_settings,
              mailer,
              {http, n8n_versions, changelog}},
             config.guard_clock ? config.guard_clock : std::function<int64_t()>(now_epoch_ms)),
      lease_(config.lease ? config.lease : std::make_shared<SoleProcessLease>()),
      collector(stats, ledger, connections, http, *lease_, config.collect_interval),
      scheduler({report_settings, deliveries, reports, collector, mailer, *lease_}, now_epoch_ms) {
  // Both hooks receive the workflows known in the round just finished.
  collector.after_each_round([this](const KnownWorkflows& known) { budget.run(known); });
  collector.after_each_round([this](const KnownWorkflows& known) { guards.run(known); });
}

void Services::start() {
  scheduler.start();
  // The refresher is made only once, so a second start() starts no second refresh thread.
  if (!update_refresher) update_refresher.emplace(update_status, http);
}

}  // namespace tw
