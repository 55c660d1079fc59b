/*
 * Turns a stored report record into the bytes of an .xlsx file using libxlsxwriter. report_xlsx
 * makes a private scratch folder and opens a workbook file inside it, using the same folder as
 * libxlsxwriter's tmpdir. It then gives a Writer, which holds the shared bold, count and money
 * formats, to the sheet builders in a fixed order: Summary, Workflows, Models, then custom data
 * only when byCustomData is not null. The workbook is closed explicitly so that its error can be
 * checked, and then the file is read back. The scratch folder's destructor deletes everything on
 * every way out, a throw included.
 */
#include "server/reports/report_xlsx.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "server/reports/page_text.h"
#include "server/reports/report_caveats.h"
#include "server/reports/report_title.h"
#include "server/reports/spreadsheet_cell.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Sheet names: at most 31 characters, none of []:*?/\ .
constexpr std::size_t kSheetNameLength = 31;

// A folder only this process writes in, removed with everything in it.
class ScratchFolder {
 public:
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs the string's writable buffer. It
  // creates the folder with owner-only permissions.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tokenwarden-xlsx-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw XlsxFailed("no scratch folder for the workbook");
    path_ = pattern;
  }
  // Errors are swallowed so the destructor never throws. A folder that cannot be removed is left
  // behind.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted so that exactly one object removes the folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Closes the workbook only when a throw unwinds the handle. The normal path releases the handle
// before its explicit close, so the workbook is never closed twice.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using WorkbookHandle = std::unique_ptr<lxw_workbook, WorkbookCloser>;

// How a column's numbers are shown.
enum class Shown { Text, Count, Money };

// The width is given in the spreadsheet's character-width units, and is passed straight to
// worksheet_set_column.
struct Column {
  const char* heading;
  Shown shown;
  double width;
};

// The three formats are owned by the workbook, so a Writer must not be used after the workbook is
// closed.
class Writer {
 public:
  explicit Writer(lxw_workbook* workbook) : workbook_(workbook) {
    bold_ = workbook_add_format(workbook);
    format_set_bold(bold_);
    count_ = workbook_add_format(workbook);
    format_set_num_format(count_, "#,##0");
    // Cents always, and the small fractions LLM calls cost when there are any.
    money_ = workbook_add_format(workbook);
    // A literal dollar sign with thousands separators and at least two decimals, plus up to four
    // optional ones: 12 shows as "$12.00" and 0.0012345 as "$0.001235".
    format_set_num_format(money_, "\"$\"#,##0.00####");
  }

  // libxlsxwriter returns null when it cannot add the sheet, for example for a name already used
  // or one that is not allowed.
  lxw_worksheet* sheet(const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
    if (!sheet) throw XlsxFailed("the sheet \"" + name + "\" could not be added");
    return sheet;
  }

  void heading(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text) {
    check(worksheet_write_string(sheet, row, col, text.c_str(), bold_));
  }

  // A JSON value as a cell: numbers as numbers, text made safe, nothing for null.
  void cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Json& value, Shown shown) {
    // A null value leaves the cell empty.
    if (value.is_null()) return;
    if (value.is_boolean()) {
      check(worksheet_write_boolean(sheet, row, col, value.get<bool>(), nullptr));
    } else if (value.is_number()) {
      lxw_format* format = shown == Shown::Money   ? money_
                           : shown == Shown::Count ? count_
                                                   : nullptr;
      // get<double> also converts integers, so integers above 2^53 lose precision. Text columns
      // write numbers with no format.
      check(worksheet_write_number(sheet, row, col, value.get<double>(), format));
    } else {
      // Strings, and any object or array values, go through spreadsheet_text, which puts an
      // apostrophe before text that begins like a formula.
      check(worksheet_write_string(sheet, row, col, spreadsheet_text(value).c_str(), nullptr));
    }
  }

  void table(lxw_worksheet* sheet, const std::vector<Column>& columns,
             const std::vector<std::vector<Json>>& rows) {
    // Headings take row 0 and data starts at row 1.
    for (lxw_col_t c = 0; c < columns.size(); ++c) {
      heading(sheet, 0, c, columns[c].heading);
      check(worksheet_set_column(sheet, c, c, columns[c].width, nullptr));
    }
    for (lxw_row_t r = 0; r < rows.size(); ++r) {
      // Cells beyond the last column are dropped, and a short row leaves its remaining cells
      // empty.
      for (lxw_col_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
        cell(sheet, r + 1, c, rows[r][c], columns[c].shown);
      }
    }
    // Freezes the heading row so it stays visible while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);
  }

 private:
  // Turns any libxlsxwriter error code into an XlsxFailed carrying the library's message.
  static void check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw XlsxFailed(lxw_strerror(error));
  }

  lxw_workbook* workbook_;
  lxw_format* bold_;
  lxw_format* count_;
  lxw_format* money_;
};

// Writes the title in A1 and leaves row 1 empty. From row 2, each line puts an English label in
// column A and its value in column B.
void summary_sheet(Writer& out, const Json& s, const std::string& language) {
  lxw_worksheet* sheet = out.sheet("Summary");
  const Json& totals = field_of(s, "totals");
  const ReportCaveats caveats = report_caveats(s);
  struct Line {
    const char* label;
    const Json& value;
    Shown shown;
  };
  const Line lines[] = {
      {"Period", field_of(s, "label"), Shown::Text},
      {"From", field_of(s, "rangeStart"), Shown::Text},
      {"To", field_of(s, "rangeEnd"), Shown::Text},
      {"Runs", field_of(totals, "runs"), Shown::Count},
      {"Failed runs", field_of(totals, "failedRuns"), Shown::Count},
      {"Tokens", field_of(field_of(totals, "tokens"), "total"), Shown::Count},
      {"Est. cost (USD)", field_of(totals, "costEst"), Shown::Money},
      {"Exact", caveats.exact, Shown::Text},
      {"Unread runs", caveats.unread_runs, Shown::Count},
      {"Unpriced tokens", caveats.unpriced_tokens, Shown::Count},
      {"Price table", caveats.price_table, Shown::Text},
      {"Note", caveats.note, Shown::Text},
  };
  // Only the title follows language; the labels stay English.
  out.heading(sheet, 0, 0, report_title(s, language));
  lxw_row_t row = 2;
  for (const Line& line : lines) {
    out.heading(sheet, row, 0, line.label);
    // The row is advanced after each line is written.
    out.cell(sheet, row++, 1, line.value, line.shown);
  }
  // Unlike table, these widths are set without checking the returned error.
  worksheet_set_column(sheet, 0, 0, 18, nullptr);
  worksheet_set_column(sheet, 1, 1, 28, nullptr);
}

// The order total, prompt, completion matches the token columns of every table.
std::vector<Json> token_cells(const Json& item) {
  const Json& tokens = field_of(item, "tokens");
  return {field_of(tokens, "total"), field_of(tokens, "prompt"), field_of(tokens, "completion")};
}

void workflows_sheet(Writer& out, const Json& s) {
  std::vector<std::vector<Json>> rows;
  for (const auto& w : list_of(s, "workflows")) {
    const auto tokens = token_cells(w);
    // The cell order must match the column list below, because table pairs cells and columns by
    // position.
    rows.push_back({field_of(w, "name"), field_of(w, "runs"), tokens[0], tokens[1], tokens[2],
                    field_of(w, "costEst")});
  }
  out.table(out.sheet("Workflows"),
            {{"Workflow", Shown::Text, 36},
             {"Runs", Shown::Count, 10},
             {"Tokens", Shown::Count, 14},
             {"Prompt tokens", Shown::Count, 14},
             {"Completion tokens", Shown::Count, 16},
             {"Est. cost (USD)", Shown::Money, 16}},
            rows);
}

void models_sheet(Writer& out, const Json& s) {
  std::vector<std::vector<Json>> rows;
  for (const auto& m : list_of(s, "byModel")) {
    const auto tokens = token_cells(m);
    rows.push_back({field_of(m, "model"), field_of(m, "providerKey"), tokens[0], tokens[1],
                    tokens[2], field_of(m, "costEst"), field_of(m, "agents"),
                    field_of(m, "workflows")});
  }
  out.table(out.sheet("Models"),
            {{"Model", Shown::Text, 30},
             {"Provider", Shown::Text, 18},
             {"Tokens", Shown::Count, 14},
             {"Prompt tokens", Shown::Count, 14},
             {"Completion tokens", Shown::Count, 16},
             {"Est. cost (USD)", Shown::Money, 16},
             {"Agents", Shown::Count, 8},
             {"Workflows", Shown::Count, 10}},
            rows);
}

// "By <key>", with what a sheet name may not hold replaced and cut to fit.
std::string custom_data_sheet_name(const std::string& key) {
  // The "By " prefix uses 3 of the 31 characters, so at most 28 bytes of the key are kept. It also
  // keeps the name apart from Summary, Workflows and Models. For example, "region/zone" becomes
  // "By region_zone", and a three-byte letter becomes "___".
  std::string name = "By ";
  for (unsigned char c : key) {
    if (name.size() >= kSheetNameLength) break;
    // Whole ASCII only: a cut inside a multi-byte letter would not be UTF-8.
    const bool allowed =
        c >= 0x20 && c < 0x7f && std::string_view("[]:*?/\\'").find(c) == std::string_view::npos;
    name += allowed ? static_cast<char>(c) : '_';
  }
  return name;
}

void custom_data_sheet(Writer& out, const Json& section) {
  // A null section adds no sheet at all.
  if (section.is_null()) return;
  const std::string key = page_text(field_of(section, "key"));
  std::vector<std::vector<Json>> rows;
  for (const auto& v : list_of(section, "values")) {
    const auto tokens = token_cells(v);
    rows.push_back({field_of(v, "value"), field_of(v, "runs"), field_of(v, "failedRuns"), tokens[0],
                    tokens[1], tokens[2], field_of(v, "costEst"), field_of(v, "workflows")});
  }
  // heading's c_str is stored in a Column, so the string has to live until table returns, which it
  // does here as a local.
  const std::string heading = key.empty() ? "Value" : key;
  out.table(out.sheet(custom_data_sheet_name(key)),
            {{heading.c_str(), Shown::Text, 30},
             {"Runs", Shown::Count, 10},
             {"Failed runs", Shown::Count, 12},
             {"Tokens", Shown::Count, 14},
             {"Prompt tokens", Shown::Count, 14},
             {"Completion tokens", Shown::Count, 16},
             {"Est. cost (USD)", Shown::Money, 16},
             {"Workflows", Shown::Count, 10}},
            rows);
}

// !in catches a file that could not be opened, since the ifstream sets its failbit on a failed
// open.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw XlsxFailed("the workbook could not be read back");
  return bytes.str();
}

}  // namespace

std::string report_xlsx(const Json& record, const std::string& language) {
  const Json& s = field_of(record, "summary");
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "report.xlsx";
  // tmpdir needs a writable char pointer that lasts until the workbook is closed, so the folder
  // path is kept in a named string.
  std::string scratch_dir = scratch.path().string();
  lxw_workbook_options options{};
  options.tmpdir = scratch_dir.data();
  WorkbookHandle workbook(workbook_new_opt(file.c_str(), &options));
  if (!workbook) throw XlsxFailed("the workbook could not be started");
  Writer out(workbook.get());
  summary_sheet(out, s, language);
  workflows_sheet(out, s);
  models_sheet(out, s);
  custom_data_sheet(out, field_of(s, "byCustomData"));
  // The file is written and finished by workbook_close, so its error has to be checked here and
  // not lost inside the handle's deleter.
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) throw XlsxFailed(lxw_strerror(closed));
  // The file is read only after close, because only then is it whole. The scratch folder is
  // removed after the bytes have been read.
  return file_bytes(file);
}

}  // namespace tw
