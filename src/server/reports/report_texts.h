#pragma once
// Every text of a report as it leaves the service, in the page's two languages:
// the report titles (as the page writes them), the note a report is generated
// with, and the report mail. Placeholders are fmt named arguments.

#include <string>

namespace tw {

struct ReportTexts {
  const char* language;  // "zh" or "en"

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
  // A note in the other language: the mail says the gaps it has figures for
  // in its own words first, then quotes the note after this.
  const char* quoted_note;
  const char* attached;
  const char* footer;

  // The note: whole sentences on what the figures leave out.
  const char* note_separator;  // between sentences
  const char* list_separator;  // between names or ids in a sentence
  const char* note_unnamed_model;
  const char* note_no_executions;
  const char* note_before_oldest;  // {date}
  const char* note_unread_runs;    // {n} {runs}
  const char* note_too_big;        // {n} {ids}
  const char* note_gaps;           // {workflows} {from} {to}
  const char* note_never_read;
  const char* note_no_data_runs;    // {n}
  const char* note_estimated_runs;  // {n}
  const char* note_unlisted;        // {n} {date}
  const char* note_unpriced;        // {n} {models}
  const char* note_not_scanned;     // {n} {workflows}
  const char* note_scan_failed;     // {n}
  const char* note_without_llm;     // {n}
  const char* note_missing;         // {n}
};

// "en" gives English; anything else Chinese, as on the page.
const ReportTexts& report_texts(const std::string& language);

}  // namespace tw
