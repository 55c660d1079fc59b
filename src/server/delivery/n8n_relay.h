#pragma once
// The mail relay in the user's own n8n: a workflow whose webhook takes a
// report as JSON (to, subject, html, text, attachments as base64) and sends it
// with one of the user's Gmail credentials. The webhook's path is random and
// it answers only requests carrying the relay's secret header (n8n's header
// auth, so strangers are turned away before anything runs).

#include <nlohmann/json.hpp>
#include <string>

#include "common/http_client.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

struct Relay {
  std::string webhook_url;
  bool activated = false;
  std::string workflow_url;
  std::string workflow_id;
  std::string credential_name;  // the Gmail credential it sends with
  std::string secret;           // to be sent as kRelaySecretHeader
};

// The workflow's definition, for `path` and the two credentials ({id, name}).
nlohmann::ordered_json relay_workflow(const std::string& path,
                                      const nlohmann::ordered_json& gmail_credential,
                                      const nlohmann::ordered_json& secret_credential);

// Creates the secret's credential and the workflow in that n8n, and tries to
// activate it. Throws an invalid-input DomainError saying how to add a Gmail credential when
// n8n shows none.
Relay create_relay(HttpClient& http, const N8nConnection& connection);

}  // namespace tw
