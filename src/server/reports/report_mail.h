#pragma once
// A stored report as a mail that reads like a bill, in the page's language, with
// the report's exports attached: CSV and .xls (the page's own bytes) and .xlsx.

#include <nlohmann/json.hpp>
#include <string>

#include "server/mail/mail_message.h"

namespace tw {

struct ReportMailOptions {
  std::string language = "zh";  // "zh" or "en"
  std::string to;
  std::string from;       // empty: the transport's own sender
  std::string time_zone;  // IANA name the period is shown in; empty: UTC
};

// `record` is the full stored record {id, savedAt, source, instance, summary}.
MailMessage report_mail(const nlohmann::ordered_json& record, const ReportMailOptions& options);

}  // namespace tw
