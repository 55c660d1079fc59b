/*
 * Checks connection bodies from POST and PUT requests, turning them into a ConnectionChange, and
 * shapes a stored connection into reply JSON. Each check throws invalid_input with a message that
 * names the field. new_connection requires url and apiKey; changed_connection falls back to the
 * stored values for fields left out. new_n8n tells the caller whether the address or key changed.
 */
#include "server/connections/connection_request.h"

#include "common/time_util.h"
#include "server/delivery/report_settings.h"
#include "server/errors/domain_error.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

void require_object(const Json& body) {
  if (!body.is_object()) throw invalid_input("The body must be a JSON object.");
}

// The text of `name`, or nullopt when it is left out.
std::optional<std::string> text_field(const Json& body, const char* name) {
  auto found = body.find(name);
  // An explicit null counts the same as a field left out.
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw invalid_input(std::string("\"") + name + "\" must be a text.");
  return found->get<std::string>();
}

std::string checked_name(std::string name, const std::string& url) {
  // Trims spaces and tabs at both ends; a name made only of them becomes empty. Example: "  prod
  // \t" becomes "prod".
  const auto first = name.find_first_not_of(" \t");
  name = first == std::string::npos ? ""
                                    : name.substr(first, name.find_last_not_of(" \t") - first + 1);
  // Checked after trimming, so an inner tab still fails: "a\tb" is rejected.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) throw invalid_input("\"name\" must not contain control characters.");
  }
  // The limit counts bytes, so a multibyte UTF-8 character uses several of the 100.
  if (name.size() > kMaxConnectionName) {
    throw invalid_input("\"name\" must be at most " + std::to_string(kMaxConnectionName) +
                        " bytes long.");
  }
  if (!name.empty()) return name;
  const auto host = url.find("://");
  return url.substr(host + 3, url.find_first_of("/:", host + 3) - (host + 3));
}

N8nConnection checked_n8n(const std::optional<std::string>& url,
                          const std::optional<std::string>& key) {
  // A URL or key made only of spaces and tabs counts as missing.
  if (!url || url->find_first_not_of(" \t") == std::string::npos) {
    throw invalid_input("\"url\" is required: the n8n address, such as http://localhost:5678.");
  }
  if (!key || key->find_first_not_of(" \t") == std::string::npos) {
    throw invalid_input("\"apiKey\" is required: an n8n API key (n8n: Settings, n8n API).");
  }
  return connection_from(*url, *key);
}

}  // namespace

ConnectionChange new_connection(const Json& body) {
  require_object(body);
  ConnectionChange change;
  change.connection = checked_n8n(text_field(body, "url"), text_field(body, "apiKey"));
  change.name = checked_name(text_field(body, "name").value_or(""), change.connection.base_url);
  change.new_n8n = true;
  return change;
}

ConnectionChange changed_connection(const StoredConnection& current, const Json& body) {
  require_object(body);
  const auto url = text_field(body, "url");
  auto key = text_field(body, "apiKey");
  // A blank key in a PUT counts as left out, so the saved key is kept.
  if (key && key->find_first_not_of(" \t") == std::string::npos) key.reset();
  ConnectionChange change;
  change.connection = checked_n8n(url.value_or(current.connection.base_url),
                                  key.value_or(current.connection.api_key));
  // Both base URLs come from connection_from and the stored connection. A new address without a
  // new key is refused, so the saved key is never sent to the new address.
  if (change.connection.base_url != current.connection.base_url && !key) {
    throw invalid_input(
        "The n8n URL changed: enter the API key for the new address; the saved key is only sent "
        "to " +
        current.connection.base_url + ".");
  }
  change.name =
      checked_name(text_field(body, "name").value_or(current.name), change.connection.base_url);
  // True when either the address or the key differs, so the caller checks the connection with n8n
  // again.
  change.new_n8n = change.connection.base_url != current.connection.base_url ||
                   change.connection.api_key != current.connection.api_key;
  return change;
}

// The key goes out only through masked(). Never-collected connections and an empty error both
// become JSON null.
Json connection_reply(const StoredConnection& stored) {
  return {{"id", stored.id},
          {"name", stored.name},
          {"url", stored.connection.base_url},
          {"apiKey", masked(stored.connection.api_key)},
          {"lastCollectedAt",
           stored.collected_at ? Json(format_iso8601_ms(*stored.collected_at)) : Json()},
          {"lastError", stored.error.empty() ? Json() : Json(stored.error)}};
}

}  // namespace tw
