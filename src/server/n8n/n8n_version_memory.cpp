/*
 * Reads a connection's n8n release by fetching the editor page and, when that names no version,
 * /rest/settings, then keeps the result per connection identity in a map guarded by a mutex. A
 * result is kept only when at least one of the two requests got any reply, so a nullopt from a
 * server that answered without a version is remembered too.
 */
#include "server/n8n/n8n_version_memory.h"

#include "common/untrusted_json.h"
#include "server/n8n/connection_identity.h"
#include "server/n8n/n8n_version.h"

namespace tw {
namespace {

constexpr auto kVersionTimeout = std::chrono::seconds(15);
// A 4 MiB cap on each page read.
constexpr size_t kMaxPageBytes = 4u << 20;

HttpResponse fetch_page(HttpClient& http, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeout = kVersionTimeout;
  request.max_reply_bytes = kMaxPageBytes;
  return http.send(request);
}

struct VersionRead {
  std::optional<SemanticVersion> version;
  bool answered = false;  // n8n replied at all, so the result may be kept
};

VersionRead read_version(HttpClient& http, const N8nConnection& connection) {
  VersionRead read;
  const HttpResponse editor = fetch_page(http, connection.base_url + "/");
  // Any reply counts, whatever its status: a 404 still shows that the server is there.
  read.answered = editor.transport_ok();
  if (editor.transport_ok() && editor.status == 200) {
    read.version = n8n_version_of_editor_page(editor.body);
    if (read.version) return read;
  }
  // Releases before the editor tag, or an editor served elsewhere.
  const HttpResponse settings = fetch_page(http, connection.base_url + "/rest/settings");
  read.answered = read.answered || settings.transport_ok();
  if (settings.transport_ok() && settings.status == 200) {
    try {
      read.version = n8n_version_of_settings(parse_untrusted_json(settings.body));
    } catch (const JsonTooDeep&) {
      read.version = std::nullopt;
    }
  }
  return read;
}

}  // namespace

std::optional<SemanticVersion> N8nVersionMemory::of(HttpClient& http,
                                                    const N8nConnection& connection) {
  const std::string identity = connection_identity(connection);
  {
    std::lock_guard lock(mutex_);
    const auto known = versions_.find(identity);
    if (known != versions_.end()) return known->second;
  }
  const VersionRead read = read_version(http, connection);
  // Nothing is stored, so the next call asks the server again.
  if (!read.answered) return std::nullopt;
  std::lock_guard lock(mutex_);
  return versions_.emplace(identity, read.version).first->second;
}

}  // namespace tw
