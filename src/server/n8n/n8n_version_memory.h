#pragma once
// The release each n8n connection runs, read once and kept for the rest of the
// run (a server is upgraded by restarting it, which a reconnect picks up when
// the address or key changes). Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "common/update/semantic_version.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

class N8nVersionMemory {
 public:
  // nullopt when the server does not say; a server that cannot be reached is
  // asked again next time.
  std::optional<SemanticVersion> of(HttpClient& http, const N8nConnection& connection);

 private:
  std::mutex mutex_;
  std::map<std::string, std::optional<SemanticVersion>> versions_;
};

}  // namespace tw
