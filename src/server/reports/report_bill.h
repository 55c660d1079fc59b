#pragma once
// A stored report read as a bill, every figure already written out in the mail's
// language: the period in the schedule's time zone, the totals, the workflows
// and models that cost most, and what the figures leave out, said plainly.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/reports/report_texts.h"

namespace tw {

struct BillLine {
  std::string name;
  std::string provider;  // models only
  std::string runs;      // workflows only
  std::string tokens;
  std::string cost;  // "—" when unpriced
  bool priced;
  std::string share;  // of the total cost; empty when unknown
};

struct ReportBill {
  std::string title;
  std::string period;
  std::string runs;
  std::string tokens;  // with the input/output split
  std::string cost;    // "$42.30", or the unknown text
  bool priced;
  std::vector<BillLine> workflows;
  std::vector<BillLine> models;
  std::vector<std::string> notes;
};

// Workflows and models shown in a bill; the attachments hold them all.
inline constexpr size_t kBillTopCount = 5;

// `time_zone` an IANA name; empty or unknown shows the period in UTC.
ReportBill report_bill(const nlohmann::ordered_json& record, const std::string& language,
                       const std::string& time_zone);

}  // namespace tw
