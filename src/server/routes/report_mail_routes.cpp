/*
 * Sends mail about reports and sets up an n8n relay for report mail. The test route takes the
 * stored settings, overlaid with an unsaved settings form when the body has one, and sends a test
 * mail in those settings' language. The report route sends a stored report using the stored
 * settings. Both turn a failed send into a mail_failed DomainError and otherwise reply {ok: true}.
 * The setup route creates a relay on the request's n8n server, stores its webhook URL and secret
 * under the caller's name, and returns the relay's details.
 */
#include "common/time_util.h"
#include "server/delivery/n8n_relay.h"
#include "server/delivery/notice_mail.h"
#include "server/delivery/settings_update.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

Json body_of(const ApiRequest& req) {
  // An empty body counts as {}, so every field is optional. A parsed body that is not an object,
  // such as an array, is rejected.
  const Json body = req.http.body.empty() ? Json::object() : req.json_body();
  if (!body.is_object()) throw invalid_input("The body must be a JSON object.");
  return body;
}

// {recipient?}: empty or left out means the stored recipient.
std::string recipient_of(const Json& body) {
  // A missing recipient defaults to "". A recipient given as null or as a number is not a string
  // and is rejected.
  const Json recipient = body.value("recipient", Json(""));
  if (!recipient.is_string()) throw invalid_input("\"recipient\" must be a text.");
  return recipient.get<std::string>();
}

// {settings?}: the settings form as it would be saved, checked the same way and
// never stored, so that a test can try them before they are kept.
ReportSettings settings_to_try(const Json& body, const ReportSettings& stored) {
  const auto form = body.find("settings");
  // Without "settings", the stored settings are used as they are.
  if (form == body.end()) return stored;
  // The result is only returned to the caller and is never handed to the settings store.
  return updated_settings(stored, *form, now_epoch_ms());
}

Json sent_or_thrown(const MailResult& result) {
  if (!result.ok)
    throw DomainError(ErrorKind::kMailFailed, "mail_failed",
                      "The mail was not sent: " + result.error);
  return {{"ok", true}};
}

}  // namespace

void add_report_mail_routes(Router& router, Services& services) {
  router.add("POST", "/api/reports/test-email", [&services](const ApiRequest& req) {
    const Json body = body_of(req);
    const ReportSettings settings = settings_to_try(body, services.report_settings.load());
    return sent_or_thrown(
        services.mailer.send(settings, test_mail(settings.lang), recipient_of(body)));
  });
  router.add("POST", "/api/reports/n8n-email-setup", [&services](const ApiRequest& req) {
    // The relay is created before the settings change, so a failure here leaves the stored
    // settings untouched.
    const Relay relay = create_relay(services.http, connection_of(req, services.connections));
    services.report_settings.update(
        [&](ReportSettings settings) {
          settings.relay = {relay.webhook_url, relay.secret};
          return settings;
        },
        req.caller.name);
    return Json{{"webhookUrl", relay.webhook_url},
                {"activated", relay.activated},
                {"workflowUrl", relay.workflow_url},
                {"workflowId", relay.workflow_id},
                {"credential", {{"name", relay.credential_name}}}};
  });
  router.add("POST", "/api/reports/([^/]+)/email", [&services](const ApiRequest& req) {
    // The body is checked before the report is looked up, so a malformed body fails even for an
    // unknown report id.
    const std::string recipient = recipient_of(body_of(req));
    const auto record = services.report_store.get(req.params[0]);
    if (!record) throw not_found("No report " + req.params[0] + ".");
    return sent_or_thrown(
        services.mailer.send_report(services.report_settings.load(), *record, recipient));
  });
}

}  // namespace tw
