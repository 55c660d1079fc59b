#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {

void add_people_routes(Router& router, Services& services) {
  // Who the page is used by; `team` when people are added, so that the page
  // names stored connections and hides what the role may not do.
  router.add("GET", "/api/me", [&services](const ApiRequest& req) {
    return nlohmann::ordered_json{{"name", req.caller.name},
                                  {"role", role_name(req.caller.role)},
                                  {"team", services.users.any()}};
  });
}

PeopleLookup people_lookup(Services& services) {
  return {[&services](std::string_view token) -> std::optional<Caller> {
            auto person = services.users.find_by_token(token);
            if (!person) return std::nullopt;
            return Caller{person->name, person->role};
          },
          [&services] { return services.users.any(); }};
}

}  // namespace tw
