/*
 * Installs a mail relay workflow in the user's n8n. create_relay first finds the first Gmail
 * credential. It then creates a header-auth credential holding a fresh random secret. Next it
 * creates the workflow that relay_workflow builds for a random webhook path, and tries to activate
 * it. Inside the workflow, the webhook node checks the secret header. A code node turns the posted
 * JSON into mail fields and binary attachments. An if node then routes each item to one of two
 * Gmail nodes, depending on whether any attachment was posted.
 */
#include "server/delivery/n8n_relay.h"

#include <sodium.h>

#include "server/delivery/report_settings.h"
#include "server/errors/domain_error.h"
#include "server/n8n/n8n_client.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kGmailCredentialType = "gmailOAuth2";
constexpr size_t kRandomBytes = 24;

// Each call gives 48 hex characters from 24 random bytes. sodium_init may be called again, since
// it fails (below zero) only when the library cannot start.
std::string random_hex() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char bytes[kRandomBytes];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte, plus the NUL that sodium_bin2hex writes.
  char hex[2 * kRandomBytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Keeps only the {id, name} pair that the nodes' credentials fields take. A missing id becomes
// null, and a missing name becomes an empty string.
Json credential_ref(const Json& credential) {
  return {{"id", credential.value("id", Json())}, {"name", credential.value("name", "")}};
}

// Turns the posted attachments into the binary files the Gmail node attaches.
constexpr const char* kToFilesCode = R"js(const body = $input.first().json.body || {};
const files = Array.isArray(body.attachments) ? body.attachments : [];
const binary = {};
const names = [];
files.forEach((file, i) => {
  const key = 'attachment' + i;
  binary[key] = {
    data: String(file.base64 || ''),
    mimeType: String(file.contentType || 'application/octet-stream'),
    fileName: String(file.filename || key),
  };
  names.push(key);
});
return [{
  json: {
    to: String(body.to || ''),
    subject: String(body.subject || ''),
    html: String(body.html || body.text || ''),
    attachments: names.join(','),
  },
  binary,
}];)js";

Json gmail_node(const char* name, const Json& credential, bool with_attachments,
                std::vector<int> position) {
  Json options = {{"appendAttribution", false}};
  if (with_attachments) {
    // The property names come from the comma-separated attachments field that the code node
    // writes, e.g. "attachment0,attachment1".
    options["attachmentsUi"] = {
        {"attachmentsBinary", Json::array({{{"property", "={{ $json.attachments }}"}}})}};
  }
  return {{"name", name},
          {"type", "n8n-nodes-base.gmail"},
          {"typeVersion", 2.1},
          {"position", position},
          {"parameters",
           {{"sendTo", "={{ $json.to }}"},
            {"subject", "={{ $json.subject }}"},
            {"emailType", "html"},
            {"message", "={{ $json.html }}"},
            {"options", options}}},
          {"credentials", {{kGmailCredentialType, credential}}}};
}

Json first_gmail_credential(N8nClient& n8n) {
  for (const auto& credential : n8n.list_credentials()) {
    // The first gmailOAuth2 credential in list order wins.
    if (credential.value("type", Json()) == kGmailCredentialType) return credential;
  }
  throw DomainError(
      ErrorKind::kInvalidInput, "no_gmail_credential",
      "No Gmail credential found in n8n. In n8n, open Credentials → Add credential → \"Gmail "
      "OAuth2 API\" and sign in with Google; then use it in a Gmail node of any workflow once "
      "(n8n only lists credentials that a workflow uses) and try again.");
}

}  // namespace

Json relay_workflow(const std::string& path, const Json& gmail_credential,
                    const Json& secret_credential) {
  // responseMode lastNode makes the webhook's HTTP answer come from whichever Gmail node ran.
  const Json webhook = {{"name", "Report webhook"},
                        {"type", "n8n-nodes-base.webhook"},
                        {"typeVersion", 2},
                        {"position", {0, 0}},
                        {"webhookId", path},
                        {"parameters",
                         {{"httpMethod", "POST"},
                          {"path", path},
                          {"authentication", "headerAuth"},
                          {"responseMode", "lastNode"},
                          {"options", Json::object()}}},
                        {"credentials", {{"httpHeaderAuth", secret_credential}}}};
  const Json to_files = {{"name", "Attachments to files"},
                         {"type", "n8n-nodes-base.code"},
                         {"typeVersion", 2},
                         {"position", {220, 0}},
                         {"parameters", {{"jsCode", kToFilesCode}}}};
  // The condition tests the attachments string for being non-empty. The code node sets it to ""
  // when no attachments were posted.
  const Json has_files = {
      {"name", "Has attachments"},
      {"type", "n8n-nodes-base.if"},
      {"typeVersion", 2.2},
      {"position", {440, 0}},
      {"parameters",
       {{"conditions",
         {{"options",
           {{"caseSensitive", true},
            {"leftValue", ""},
            {"typeValidation", "strict"},
            {"version", 2}}},
          {"conditions",
           Json::array(
               {{{"id", "has-attachments"},
                 {"leftValue", "={{ $json.attachments }}"},
                 {"rightValue", ""},
                 {"operator",
                  {{"type", "string"}, {"operation", "notEmpty"}, {"singleValue", true}}}}})},
          {"combinator", "and"}}},
        {"options", Json::object()}}}};
  // Builds the connection list from one node's main output to input 0 of the named node.
  auto link = [](const char* to) {
    return Json::array({{{"node", to}, {"type", "main"}, {"index", 0}}});
  };
  // The if node's first output (true) feeds "Send with attachments", and its second (false) feeds
  // "Send".
  return {{"name", "Tokenwarden report mail relay"},
          {"nodes",
           {webhook, to_files, has_files,
            gmail_node("Send with attachments", gmail_credential, true, {660, -100}),
            gmail_node("Send", gmail_credential, false, {660, 100})}},
          {"connections",
           {{"Report webhook", {{"main", {link("Attachments to files")}}}},
            {"Attachments to files", {{"main", {link("Has attachments")}}}},
            {"Has attachments", {{"main", {link("Send with attachments"), link("Send")}}}}}},
          {"settings", {{"executionOrder", "v1"}}}};
}

Relay create_relay(HttpClient& http, const N8nConnection& connection) {
  N8nClient n8n(http, connection);
  // Looked up first, so a missing Gmail credential throws before anything is created in n8n.
  const Json gmail = first_gmail_credential(n8n);
  Relay relay;
  // The secret and the path come from separate random draws, so the webhook URL reveals nothing
  // about the secret.
  relay.secret = random_hex();
  const std::string path = "tokenwarden-relay-" + random_hex();
  // The name ends with the last 8 hex characters of the path, so credentials of several relays get
  // distinct names.
  const Json secret_credential =
      n8n.create_credential({{"name", "Tokenwarden relay secret " + path.substr(path.size() - 8)},
                             {"type", "httpHeaderAuth"},
                             {"data", {{"name", kRelaySecretHeader}, {"value", relay.secret}}}});
  const Json workflow = n8n.create_workflow(
      relay_workflow(path, credential_ref(gmail), credential_ref(secret_credential)));
  relay.workflow_id = workflow.value("id", "");
  // Only a DomainError is caught. The relay is then still returned, with activated left false.
  try {
    n8n.activate_workflow(relay.workflow_id);
    relay.activated = true;
  } catch (const DomainError&) {
    // Left inactive: the page tells the user to activate it in n8n.
  }
  relay.webhook_url = connection.base_url + "/webhook/" + path;
  // The workflow id is URL-encoded before it goes into the link; the webhook URL uses the path as
  // generated.
  relay.workflow_url = connection.base_url + "/workflow/" + url_encode(relay.workflow_id);
  relay.credential_name = gmail.value("name", "");
  return relay;
}

}  // namespace tw
