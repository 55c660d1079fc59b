/*
 * Lists, reads and generates usage reports, and serves a stored report as an Excel workbook. The
 * generate routes first parse the body with object_body. period_of or months_of then resolve the
 * time window in the body's time zone, measured against the current time. The report service
 * builds from the request's n8n connection in the language of the page that asks. Single-period
 * generation can group usage by a custom-data key, and year generation returns its records as a
 * JSON array. The read and workbook routes fetch by the id in the path and answer not-found for an
 * unknown id.
 */
#include <charconv>
#include <regex>

#include "common/time_util.h"
#include "server/errors/domain_error.h"
#include "server/http/error_texts.h"
#include "server/http/router.h"
#include "server/n8n/custom_data.h"
#include "server/reports/report_export.h"
#include "server/reports/report_service.h"
#include "server/reports/report_xlsx.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// months_of rejects any year below this.
constexpr int kMinYear = 2000;

const date::time_zone& zone_of(const Json& body) {
  const Json tz = body.value("tz", Json());
  // tz may be missing or null; a number or an object is rejected here.
  if (!tz.is_null() && !tz.is_string()) throw invalid_input("\"tz\" must be a time zone name.");
  // A missing or null tz is passed on as "", and which zone that gives is up to report_zone.
  const auto* zone = report_zone(tz.is_string() ? tz.get<std::string>() : "");
  if (!zone) throw invalid_input("Unknown time zone \"" + tz.get<std::string>() + "\".");
  return *zone;
}

Json object_body(const ApiRequest& req) {
  const Json body = req.http.body.empty() ? Json::object() : req.json_body();
  if (!body.is_object()) throw invalid_input("The body must be a JSON object.");
  return body;
}

// {rangeDays: 7 | 30} or {month: "YYYY-MM"}, with an optional {tz}.
ReportPeriod period_of(const Json& body, int64_t now_ms) {
  const date::time_zone& zone = zone_of(body);
  const Json days = body.value("rangeDays", Json());
  const Json month = body.value("month", Json());
  // When rangeDays is present it decides the period, and any month in the same body is ignored.
  if (!days.is_null()) {
    // Only 7 or 30 pass; for example, 14 is rejected.
    if (days != 7 && days != 30) throw invalid_input("\"rangeDays\" must be 7 or 30.");
    return rolling_period(days.get<int>(), now_ms, zone);
  }
  // Compiled once and shared by every call. "2025-03" gives year 2025 and month 3, while
  // "2025-00", "2025-13" and "2025-3" fail the match.
  static const std::regex month_pattern(R"((\d{4})-(0[1-9]|1[0-2]))");
  std::smatch parts;
  // A non-string month is treated as "", so it fails with the same message as a missing one.
  const std::string text = month.is_string() ? month.get<std::string>() : "";
  if (!std::regex_match(text, parts, month_pattern)) {
    throw invalid_input("Send \"rangeDays\" (7 or 30) or \"month\" as YYYY-MM.");
  }
  auto period = month_period(std::stoi(parts[1]), std::stoul(parts[2]), now_ms, zone);
  // month_period returns nothing for a month that has not begun in the chosen zone.
  if (!period) throw invalid_input("The month " + text + " has not begun yet.");
  return *period;
}

std::vector<ReportPeriod> months_of(const Json& body, int64_t now_ms) {
  const date::time_zone& zone = zone_of(body);
  const Json year = body.value("year", Json());
  // Must be a JSON integer: 2025.5 and "2025" are both rejected.
  if (!year.is_number_integer() || year.get<int>() < kMinYear) {
    throw invalid_input("\"year\" must be a year such as 2026.");
  }
  auto months = year_periods(year.get<int>(), now_ms, zone);
  // An empty list means the year has not begun in the chosen zone.
  if (months.empty()) throw invalid_input("The year " + year.dump() + " has not begun yet.");
  return months;
}

// An optional custom-data key to group the report's usage by.
std::string group_by_of(const Json& body) {
  const Json key = body.value("groupBy", Json());
  // A missing or null groupBy gives "", meaning no grouping.
  if (key.is_null()) return "";
  // The length limit counts bytes, because size() is used.
  if (!key.is_string() || key.get<std::string>().empty() ||
      key.get<std::string>().size() > kMaxCustomDataKeyBytes) {
    throw invalid_input("\"groupBy\" must be a custom-data key of 1 to " +
                        std::to_string(kMaxCustomDataKeyBytes) + " characters.");
  }
  return key.get<std::string>();
}

Json stored_report(Services& services, const std::string& id) {
  auto record = services.report_store.get(id);
  if (!record) throw not_found("No report " + id + ".");
  return std::move(*record);
}

// Notes and workbooks are written in the language of the page that asks.
std::string language_of_page(const ApiRequest& req) {
  // The language comes from the request's Accept-Language header.
  return language_of(req.header("Accept-Language"));
}

}  // namespace

void add_report_routes(Router& router, Services& services) {
  router.add("GET", "/api/reports",
             [&services](const ApiRequest&) { return services.report_store.list(); });
  router.add("POST", "/api/reports/generate", [&services](const ApiRequest& req) {
    const Json body = object_body(req);
    // The period is parsed before the connection is resolved, so a bad body fails before the
    // connection headers are checked.
    const ReportPeriod period = period_of(body, now_epoch_ms());
    return services.reports.generate(connection_of(req, services.connections), period,
                                     language_of_page(req), group_by_of(body));
  });
  router.add("POST", "/api/reports/generate-year", [&services](const ApiRequest& req) {
    const auto months = months_of(object_body(req), now_epoch_ms());
    Json records = Json::array();
    for (auto& record : services.reports.generate_year(connection_of(req, services.connections),
                                                       months, language_of_page(req))) {
      records.push_back(std::move(record));
    }
    return records;
  });
  router.add("GET", "/api/reports/([^/]+)",
             [&services](const ApiRequest& req) { return stored_report(services, req.params[0]); });
  // Replies with a file: the workbook content type, a file name built from the record with
  // ".xlsx", and the workbook bytes.
  router.add_file("GET", "/api/reports/([^/]+)/xlsx", [&services](const ApiRequest& req) {
    const Json record = stored_report(services, req.params[0]);
    try {
      return FileReply{kXlsxContentType, report_file_name(record, ".xlsx"),
                       report_xlsx(record, language_of_page(req))};
    } catch (const XlsxFailed& e) {
      throw DomainError(ErrorKind::kInternal, "xlsx_failed",
                        std::string("The Excel workbook could not be made: ") + e.what() + ".");
    }
  });
}

}  // namespace tw
