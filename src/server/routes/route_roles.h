#pragma once
// The least role each /api/ route needs, in one table.

#include "server/http/router.h"

namespace tw {

const RouteRoles& route_roles();

}  // namespace tw
