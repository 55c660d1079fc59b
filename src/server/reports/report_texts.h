#pragma once
// Every text of a report as it leaves the service, in the page's two languages:
// the report titles (as the page writes them) and the report mail. Placeholders
// are fmt named arguments.

#include <string>

namespace tw {

struct ReportTexts {
  // Titles.
  const char* monthly_title;  // {year} {month} {label}
  const char* daily_title;    // {label}
  const char* weekly_title;   // {label}
  const char* rolling_title;  // {days}

  // The mail.
  const char* label_end;   // after a field name: "：" or ": "
  const char* aside_open;  // around an aside: "（" "）" or " (" ")"
  const char* aside_close;
  const char* subject;           // {title} {cost}
  const char* subject_unpriced;  // {title}
  const char* heading;           // {title}
  const char* period;
  const char* period_zone;  // {zone}
  const char* runs;
  const char* tokens;
  const char* tokens_split;  // {prompt} {completion}
  const char* cost;
  const char* cost_unknown;
  const char* top_workflows;
  const char* top_models;
  const char* workflow_column;
  const char* model_column;
  const char* provider_column;
  const char* runs_column;
  const char* tokens_column;
  const char* cost_column;
  const char* share_column;
  const char* nothing_used;
  const char* no_price;
  const char* about;
  const char* estimates;
  const char* exact;
  const char* no_data;
  const char* oldest_data;      // {date}
  const char* unread_runs;      // {n}
  const char* no_data_runs;     // {n}
  const char* estimated_runs;   // {n}
  const char* unpriced_tokens;  // {n}
  // The service writes its note in English: other languages say the gaps it
  // has figures for in their own words first, then quote the note.
  bool says_gaps;
  const char* details;
  const char* attached;
  const char* footer;
};

// "en" gives English; anything else Chinese, as on the page.
const ReportTexts& report_texts(const std::string& language);

}  // namespace tw
