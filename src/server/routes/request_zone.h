#pragma once
// The time zone a request names in its "tz" query parameter.

#include <stdexcept>
#include <string>

#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/ledger/calendar.h"

namespace tw {

// The page's IANA time zone; UTC without one. Throws an invalid-input DomainError for a zone
// the time zone database does not know.
inline std::string zone_of(const ApiRequest& req) {
  const std::string zone = req.query("tz");
  if (zone.empty()) return "UTC";
  try {
    Calendar{zone};
  } catch (const std::invalid_argument&) {
    throw invalid_input("\"tz\" must be an IANA time zone such as Asia/Shanghai.");
  }
  return zone;
}

}  // namespace tw
