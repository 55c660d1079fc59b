#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {

// Read only: the service records the entries itself with every workflow write.
void add_changelog_routes(Router& router, Services& services) {
  router.add("GET", "/api/changelog",
             [&services](const ApiRequest&) { return services.changelog.list(); });
}

}  // namespace tw
