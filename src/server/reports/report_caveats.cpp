/*
 * Gathers a summary's caveat fields into ReportCaveats, turning a null unread-run or
 * unpriced-token count into 0 and passing exact, note and price fingerprint through unchanged.
 */
#include "server/reports/report_caveats.h"

#include "server/reports/page_text.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

Json count_or_zero(const Json& value) { return value.is_null() ? Json(0) : value; }

}  // namespace

ReportCaveats report_caveats(const Json& s) {
  return {field_of(s, "exact"), count_or_zero(field_of(field_of(s, "coverage"), "unreadRuns")),
          count_or_zero(field_of(field_of(s, "totals"), "unpricedTokens")), field_of(s, "note"),
          field_of(s, "priceFingerprint")};
}

}  // namespace tw
