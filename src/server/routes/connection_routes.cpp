/*
 * Routes to list, add, change and delete stored n8n connections. A new or changed n8n address and
 * key is checked against n8n before anything is saved, so a failed check stores nothing. A POST
 * for an n8n and key that are already stored updates that connection and does not add a second
 * one. Path ids are parsed by id_of, and any id that is malformed or unknown ends in not_found.
 */
#include <charconv>

#include "server/connections/connection_check.h"
#include "server/connections/connection_request.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// "0", "-3", "abc" and "12x" all give not_found rather than invalid input, so a malformed id reads
// the same as a missing one.
int64_t id_of(const ApiRequest& req) {
  const std::string& text = req.params[0];
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id < 1) {
    throw not_found("No connection " + text + ".");
  }
  return id;
}

// Returns the stored connection by value for changed_connection to compare with the body.
StoredConnection stored_or_404(ConnectionStore& store, int64_t id) {
  auto stored = store.find(id);
  if (!stored) throw not_found("No connection " + std::to_string(id) + ".");
  return *stored;
}

}  // namespace

void add_connection_routes(Router& router, Services& services) {
  router.add("GET", "/api/connections", [&services](const ApiRequest&) {
    Json list = Json::array();
    for (const StoredConnection& stored : services.connections.all()) {
      list.push_back(connection_reply(stored));
    }
    return list;
  });
  router.add("POST", "/api/connections", [&services](const ApiRequest& req) {
    const ConnectionChange change = new_connection(req.json_body());
    check_with_n8n(services.http, change.connection);
    // The same n8n and key entered again is the connection already stored.
    if (auto same = services.connections.find(change.connection)) {
      return connection_reply(
          *services.connections.update(same->id, change.name, change.connection));
    }
    return connection_reply(services.connections.add(change.name, change.connection));
  });
  router.add("PUT", "/api/connections/([^/]+)", [&services](const ApiRequest& req) {
    const int64_t id = id_of(req);
    const ConnectionChange change =
        changed_connection(stored_or_404(services.connections, id), req.json_body());
    // Only a change to the n8n side is checked against n8n, so a rename makes no network call.
    if (change.new_n8n) check_with_n8n(services.http, change.connection);
    auto saved = services.connections.update(id, change.name, change.connection);
    // update can still find nothing if the connection was removed after the lookup above.
    if (!saved) throw not_found("No connection " + std::to_string(id) + ".");
    return connection_reply(*saved);
  });
  router.add("DELETE", "/api/connections/([^/]+)", [&services](const ApiRequest& req) {
    const int64_t id = id_of(req);
    if (!services.connections.remove(id)) {
      throw not_found("No connection " + std::to_string(id) + ".");
    }
    // The reply echoes the removed id.
    return Json{{"deleted", id}};
  });
}

}  // namespace tw
