// Ledger ingestion benchmark. Generates n8n execution records shaped like real
// ones (an agent with three LLM nodes, prompts, replies and the workflow
// snapshot), written as pages of n8n's execution list, then:
//  - ingests them into a ledger (simdjson, SQLite writes included) in a child
//    process, for part of the workload and all of it, reporting MB/s and peak
//    memory; the same aggregation by Node.js with JSON.parse (ingest_node.mjs)
//    on the same files, for comparison;
//  - times a statistics request with nothing new to read, through the real
//    backend against an in-process n8n stand-in serving the same records.
//
// usage: ingest_bench [EXECUTIONS]            (default 5000)
//        ingest_bench --generate DIR EXECUTIONS (write the pages only)
//        ingest_bench --ingest DIR PAGES      (child: ingest the first PAGES pages)

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/time_util.h"
#include "server/http/backend_server.h"
#include "server/ledger/facts_buffer.h"
#include "server/ledger/page_facts.h"
#include "server/n8n/execution_cursor.h"
#include "server/routes/services.h"
#include "server/storage/settings_store.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Executions per generated page file; the driver also divides the count by it to get the number of
// pages, so 5000 executions make 200 pages.
constexpr int kPageSize = 25;
constexpr const char* kWorkflowId = "bench-wf";
// The driver fails the run when C++ MB/s on the full workload divided by Node's MB/s falls below
// this ratio.
constexpr double kSpeedTarget = 4.0;
// The median of the repeated fresh statistics requests must stay below this many milliseconds.
constexpr double kRepeatTargetMs = 20.0;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ru_maxrss is the peak resident set of the calling process, reported in kilobytes on Linux.
// Because it is read in the child, it covers ingestion alone and not the driver's in-memory
// workload.
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- workload ------------------------------------------------------------

class Words {
 public:
  // The target length is drawn from min_chars to max_chars inclusive. Words are appended until the
  // text reaches at least that length, so the result can exceed max_chars by one word and its
  // separator. For example, text(300, 900) picks a target between 300 and 900.
  std::string text(size_t min_chars, size_t max_chars) {
    static const char* kWords[] = {
        "order",   "refund",   "parcel",  "invoice", "customer", "please", "account", "delivery",
        "support", "question", "thanks",  "urgent",  "policy",   "ticket", "status",  "address",
        "payment", "shipping", "product", "return",  "warranty", "issue",  "reply",   "summary"};
    const size_t want = min_chars + next() % (max_chars - min_chars + 1);
    std::string out;
    while (out.size() < want) {
      out += kWords[next() % std::size(kWords)];
      // About one separator in nine is a sentence break.
      out += next() % 9 == 0 ? ". " : " ";
    }
    return out;
  }
  // A linear congruential step from a fixed seed, returning the top 31 bits of the state. Every
  // use of a Words object consumes values from one stream, so changing the order or number of
  // calls changes all later generated text.
  uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }

 private:
  uint64_t state_ = 42;
};

struct LlmNode {
  const char* name;
  const char* type;
  const char* model;
};

// The Answer Model switched from gpt-4o to gpt-4.1 half way through.
const LlmNode kLlmNodes[] = {
    {"Triage Model", "@n8n/n8n-nodes-langchain.lmChatOpenAi", "gpt-4o-mini"},
    {"Answer Model", "@n8n/n8n-nodes-langchain.lmChatOpenAi", "gpt-4o"},
    {"Review Model", "@n8n/n8n-nodes-langchain.lmChatAnthropic", "claude-3-5-haiku-20241022"},
};

// The id is derived from the name's length and first four letters, so it is the same on every run.
// "Webhook" gives "0b7c7-9f1e-4d2a-8c55-Webh".
Json snapshot_node(const std::string& name, const std::string& type, Json parameters) {
  return {{"parameters", std::move(parameters)},
          {"id", "0b7c" + std::to_string(name.size()) + "-9f1e-4d2a-8c55-" + name.substr(0, 4)},
          {"name", name},
          {"type", type},
          {"typeVersion", 1.2},
          {"position", {320, 240}}};
}

// Builds the workflow copy stored with each execution. Only the Answer Model takes the model
// passed in; the others keep their kLlmNodes model. The 1200 to 1800 character system message
// makes this snapshot a sizeable share of every record.
Json workflow_snapshot(Words& words, const std::string& answer_model) {
  Json nodes = Json::array();
  nodes.push_back(
      snapshot_node("Webhook", "n8n-nodes-base.webhook",
                    {{"httpMethod", "POST"}, {"path", "support"}, {"options", Json::object()}}));
  nodes.push_back(snapshot_node("Support Agent", "@n8n/n8n-nodes-langchain.agent",
                                {{"promptType", "define"},
                                 {"text", "={{ $json.body.prompt }}"},
                                 {"options", {{"systemMessage", words.text(1200, 1800)}}}}));
  for (const auto& node : kLlmNodes) {
    const std::string model = std::string(node.name) == "Answer Model" ? answer_model : node.model;
    nodes.push_back(snapshot_node(node.name, node.type,
                                  {{"model", {{"__rl", true}, {"mode", "list"}, {"value", model}}},
                                   {"options", {{"temperature", 0.2}}}}));
  }
  nodes.push_back(snapshot_node("Send Reply", "n8n-nodes-base.httpRequest",
                                {{"url", "https://helpdesk.example.com/api/reply"},
                                 {"method", "POST"},
                                 {"jsonBody", "={{ JSON.stringify({ text: $json.output }) }}"}}));
  return {
      {"id", kWorkflowId},
      {"name", "Support Desk"},
      {"active", true},
      {"nodes", std::move(nodes)},
      {"connections",
       {{"Webhook", {{"main", {{{{"node", "Support Agent"}, {"type", "main"}, {"index", 0}}}}}}},
        {"Support Agent",
         {{"main", {{{{"node", "Send Reply"}, {"type", "main"}, {"index", 0}}}}}}}}},
      {"settings", {{"executionOrder", "v1"}}},
      {"staticData", nullptr},
      {"pinData", Json::object()}};
}

// One run of a language-model node. Token counts are approximated as characters divided by four,
// so a 4000 character prompt gives 1000 promptTokens. When `estimated` is set, the counts go under
// tokenUsageEstimate instead of tokenUsage, so the workload carries both keys.
Json llm_run(Words& words, const std::string& node, const std::string& model, bool estimated,
             int64_t start_ms) {
  const std::string prompt =
      "System: " + words.text(2000, 3500) + "\nHuman: " + words.text(1000, 5000);
  // The prompt size includes the "System: " and "\nHuman: " prefixes.
  const int64_t prompt_tokens = static_cast<int64_t>(prompt.size() / 4);
  const std::string reply = words.text(500, 2500);
  const int64_t completion_tokens = static_cast<int64_t>(reply.size() / 4);
  const Json counts = {{"completionTokens", completion_tokens},
                       {"promptTokens", prompt_tokens},
                       {"totalTokens", prompt_tokens + completion_tokens}};
  Json output = {
      {"response",
       {{"generations", {{{{"text", reply}, {"generationInfo", {{"finish_reason", "stop"}}}}}}}}}};
  output[estimated ? "tokenUsageEstimate" : "tokenUsage"] = counts;
  // openai_api_key is a serialized secret reference, not a key value; the options only add
  // realistic bulk to inputOverride.
  Json input = {{"messages", {prompt}},
                {"estimatedTokens", prompt_tokens},
                {"options",
                 {{"openai_api_key", {{"lc", 1}, {"type", "secret"}, {"id", {"OPENAI_API_KEY"}}}},
                  {"model", model},
                  {"timeout", 60000},
                  {"max_retries", 2},
                  {"configuration",
                   {{"baseURL", "https://api.example.com/v1"}, {"fetchOptions", Json::object()}}},
                  {"model_kwargs", Json::object()}}}};
  // executionTime falls between 900 and 2899 ms.
  return {{"startTime", start_ms},
          {"executionTime", 900 + words.next() % 2000},
          {"executionIndex", 2},
          {"executionStatus", "success"},
          {"source", {{{"previousNode", "Support Agent"}, {"previousNodeRun", 0}}}},
          {"data", {{"ai_languageModel", {{{{"json", std::move(output)}}}}}}},
          {"inputOverride", {{"ai_languageModel", {{{{"json", std::move(input)}}}}}}},
          {"metadata", {{"subRun", {{{"node", node}, {"runIndex", 0}}}}}}};
}

// A main-output run holding a single item that wraps `json`, paired to input item 0.
Json main_run(Json json, int64_t start_ms, int index) {
  return {{"startTime", start_ms},
          {"executionIndex", index},
          {"source", Json::array()},
          {"hints", Json::array()},
          {"executionTime", 3},
          {"executionStatus", "success"},
          {"data", {{"main", {{{{"json", std::move(json)}, {"pairedItem", {{"item", 0}}}}}}}}}};
}

// One execution with data as n8n lists it; ids grow with time.
std::string execution_record(Words& words, int64_t id, int64_t count, int64_t now_ms) {
  // Id `count` starts 150000 ms before now_ms and each lower id one step earlier. With 5000
  // executions, id 1 starts about 8.7 days back.
  const int64_t started = now_ms - (count - id + 1) * 150'000;  // one run every 2.5 minutes
  // About one execution in twenty is marked as an error, yet it still carries full runData for
  // every node.
  const bool failed = words.next() % 20 == 0;
  // Ids above half the count use the later Answer Model; with 5000 executions that is ids 2501
  // onward.
  const std::string answer_model = id > count / 2 ? "gpt-4.1" : "gpt-4o";
  Json run_data = Json::object();
  run_data["Webhook"] = {main_run({{"headers",
                                    {{"host", "n8n.example.com"},
                                     {"user-agent", "helpdesk/2.1"},
                                     {"content-type", "application/json"}}},
                                   {"params", Json::object()},
                                   {"query", Json::object()},
                                   {"body", {{"prompt", words.text(300, 900)}, {"ticket", id}}},
                                   {"webhookUrl", "https://n8n.example.com/webhook/support"},
                                   {"executionMode", "production"}},
                                  started, 0)};
  for (const auto& node : kLlmNodes) {
    const std::string model = std::string(node.name) == "Answer Model" ? answer_model : node.model;
    // About one call in ten reports estimated counts; all three calls start 50 ms after the
    // execution.
    run_data[node.name] = {llm_run(words, node.name, model, words.next() % 10 == 0, started + 50)};
  }
  run_data["Support Agent"] = {main_run({{"output", words.text(600, 1500)}}, started + 40, 1)};
  Json record = {
      {"id", std::to_string(id)},
      {"finished", !failed},
      {"mode", "webhook"},
      {"retryOf", nullptr},
      {"retrySuccessId", nullptr},
      {"status", failed ? "error" : "success"},
      {"startedAt", tw::format_iso8601_ms(started)},
      {"stoppedAt", tw::format_iso8601_ms(started + 4200)},
      {"workflowId", kWorkflowId},
      {"waitTill", nullptr},
      {"data",
       {{"version", 1},
        {"startData", Json::object()},
        {"resultData", {{"runData", std::move(run_data)}, {"lastNodeExecuted", "Send Reply"}}},
        {"executionData",
         {{"contextData", Json::object()},
          {"nodeExecutionStack", Json::array()},
          {"metadata", Json::object()},
          {"waitingExecution", Json::object()},
          {"waitingExecutionSource", Json::object()}}}}},
      {"workflowData", workflow_snapshot(words, answer_model)},
      {"customData", Json::object()}};
  // The record is dumped compactly, so page sizes reflect JSON without whitespace.
  return record.dump();
}

// The same record as listed without data.
std::string listed_record(const std::string& record) {
  // The dumped record is parsed back and its three data-heavy keys are dropped. ordered_json keeps
  // the remaining keys in their original order.
  Json head = Json::parse(record);
  head.erase("data");
  head.erase("workflowData");
  head.erase("customData");
  return head.dump();
}

struct Workload {
  // `listed` uses the same index as `records`, holding the same execution without its data.
  std::vector<std::string> records;  // index id-1
  std::vector<std::string> listed;
  // The sum of all page file sizes, including each page's envelope and cursor.
  size_t bytes = 0;
};

// Splices already-serialized records into the page without reparsing them. An empty cursor becomes
// JSON null. Any other cursor is quoted verbatim without escaping, so it must not contain quotes
// or backslashes.
std::string page_text(const std::vector<const std::string*>& records, const std::string& cursor) {
  std::string out = "{\"data\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    out += *records[i];
  }
  return out + "],\"nextCursor\":" + (cursor.empty() ? "null" : "\"" + cursor + "\"") + "}";
}

// The five-digit zero padding keeps names in page order for up to 100000 pages; page 0 holds the
// newest ids.
fs::path page_file(const fs::path& dir, int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%05d.json", page);
  return dir / name;
}

// Pages of the list with data, newest first, as the ledger reads them.
Workload generate(const fs::path& dir, int64_t count) {
  Words words;
  Workload load;
  // The clock is read once, so every record's timestamps are relative to the same instant.
  const int64_t now = tw::now_epoch_ms();
  for (int64_t id = 1; id <= count; ++id) {
    load.records.push_back(execution_record(words, id, count, now));
    load.listed.push_back(listed_record(load.records.back()));
  }
  int page = 0;
  // Walks ids downward in steps of kPageSize. With 60 executions the pages hold 60..36, 35..11 and
  // 10..1. Every page but the last gets the cursor "more"; the last gets null. At exactly 25
  // executions the single page's top is 25, which is not above 25, so it gets null.
  for (int64_t top = count; top >= 1; top -= kPageSize, ++page) {
    std::vector<const std::string*> on_page;
    // The max with 0 stops the last page at id 1.
    for (int64_t id = top; id > std::max<int64_t>(0, top - kPageSize); --id) {
      on_page.push_back(&load.records[id - 1]);
    }
    const std::string text = page_text(on_page, top > kPageSize ? "more" : "");
    std::ofstream(page_file(dir, page), std::ios::binary) << text;
    load.bytes += text.size();
  }
  return load;
}

// ---- the child: ingestion ------------------------------------------------

int ingest(const fs::path& dir, int pages) {
  // The child's pid in the name keeps separate ingest runs from sharing a database file; it is
  // removed before returning.
  const fs::path db_file = dir / ("ledger-" + std::to_string(getpid()) + ".db");
  tw::Database db(db_file);
  tw::LedgerStore store(db);
  // The instance URL only labels the ledger key; nothing in this function sends a request to it.
  const tw::LedgerKey key{"http://n8n.bench", kWorkflowId};
  // One parser is reused for every page.
  simdjson::dom::parser parser;
  size_t bytes = 0;
  int64_t executions = 0;
  const auto start = Clock::now();
  {
    tw::FactsBuffer buffer(store, key);
    std::string text;
    for (int page = 0; page < pages; ++page) {
      // Opening at the end lets tellg report the file size.
      std::ifstream in(page_file(dir, page), std::ios::binary | std::ios::ate);
      // A missing page ends the loop, so a PAGES count above the number of files simply reads them
      // all.
      if (!in) break;
      const auto size = static_cast<size_t>(in.tellg());
      // The extra SIMDJSON_PADDING capacity lets simdjson read past the content's end without
      // copying. resize keeps the string's size equal to the file's length.
      text.reserve(size + simdjson::SIMDJSON_PADDING);
      text.resize(size);
      in.seekg(0);
      in.read(text.data(), static_cast<std::streamsize>(size));
      bytes += size;
      tw::ExecutionPage parsed(parser, text);
      // The filter accepts every id, so every listed execution is turned into facts.
      auto reading = tw::read_page(parsed, [](int64_t) { return true; });
      executions += static_cast<int64_t>(reading.facts.size());
      buffer.add(std::move(reading.facts));
    }
  }
  const double seconds = seconds_since(start);
  int64_t tokens = 0;
  // Totals are read after the buffer is gone. They are summed over all slots so they can be
  // compared with Node's token count.
  for (const auto& slot : store.totals(key)) tokens += slot.totals.tokens.total;
  // The single JSON line on stdout is what run_child parses; it must stay flat, with no nested
  // objects.
  std::printf(
      "{\"executions\":%lld,\"bytes\":%zu,\"seconds\":%.4f,\"tokens\":%lld,\"peakRssKb\":%ld}\n",
      static_cast<long long>(executions), bytes, seconds, static_cast<long long>(tokens),
      peak_rss_kb());
  fs::remove(db_file);
  return 0;
}

// ---- the driver ------------------------------------------------------------

struct Run {
  int64_t executions = 0;
  double mb = 0;
  double seconds = 0;
  int64_t tokens = 0;
  double peak_mb = 0;
  // The rate is in decimal megabytes per second; a zero time yields infinity.
  double mb_per_s() const { return mb / seconds; }
};

// Runs the command through the shell and collects its whole stdout. A failed start or a nonzero
// exit status throws, and the error includes the captured output.
Run run_child(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed: " + out);
  // Parsing starts at the last '{', so earlier lines of output are ignored. If there is no '{' at
  // all, substr throws std::out_of_range.
  const Json line = Json::parse(out.substr(out.rfind('{')));
  // Fields are assigned in declaration order: executions, MB, seconds, tokens, peak MB.
  return {line["executions"], line["bytes"].get<double>() / 1e6, line["seconds"], line["tokens"],
          line["peakRssKb"].get<double>() / 1024};
}

// Reads the Linux /proc link to this executable, so the driver can rerun itself as the --ingest
// child.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

void print_run(const char* who, const Run& r) {
  std::printf(
      "  %-5s %6lld executions  %7.1f MB  %6.3f s  %8.1f MB/s  peak %6.1f MB  tokens %lld\n", who,
      static_cast<long long>(r.executions), r.mb, r.seconds, r.mb_per_s(), r.peak_mb,
      static_cast<long long>(r.tokens));
}

// Answers n8n's execution list (ids below a cursor's lastId, newest first,
// with or without data) from the generated records.
void serve_executions(httplib::Server& server, const Workload& load) {
  // Without a cursor, the page starts from the newest id and its size comes from the limit
  // parameter. std::stoi throws if the limit is missing or not a number. A decodable cursor
  // overrides both the starting id and the limit.
  server.Get("/api/v1/executions", [&load](const httplib::Request& req, httplib::Response& res) {
    int64_t below = static_cast<int64_t>(load.records.size()) + 1;
    int limit = std::stoi(req.get_param_value("limit"));
    if (auto cursor = tw::decode_execution_cursor(req.get_param_value("cursor"))) {
      below = cursor->last_id;
      limit = cursor->limit;
    }
    // A request for running executions always gets an empty page, since every generated record has
    // finished.
    const bool running = req.get_param_value("status") == "running";
    // includeData=true serves the full records; anything else serves the listed heads.
    const auto& source = req.get_param_value("includeData") == "true" ? load.records : load.listed;
    std::vector<const std::string*> page;
    for (int64_t id = below - 1; !running && id >= 1 && static_cast<int>(page.size()) < limit;
         --id) {
      page.push_back(&source[id - 1]);
    }
    // `last` is the lowest id on the page, and a cursor is issued only while lower ids remain.
    // With 60 records and limit 25, the first page ends at 36 with cursor {36, 25}, the next ends
    // at 11, and the third ends at 1 with no cursor.
    const int64_t last = below - static_cast<int64_t>(page.size());
    const std::string cursor =
        last > 1 && !page.empty() ? tw::encode_execution_cursor({last, limit}) : "";
    // As n8n labels it; httplib would brotli-compress a bare "application/json"
    // (n8n gzips, which costs far less).
    res.set_content(page_text(page, cursor), "application/json; charset=utf-8");
  });
}

// first_scan_s is in seconds; the other fields are in milliseconds.
struct Timing {
  double first_scan_s = 0;
  double median_ms = 0;
  double max_ms = 0;
  double cached_ms = 0;
};

// Runs a server on its own thread; stops and joins it when it goes, also when
// a request fails on the way.
template <typename Server>
class Running {
 public:
  template <typename Run>
  Running(Server& server, Run run) : server_(server), thread_(std::move(run)) {}
  ~Running() {
    // stop comes first so the thread's serving call can return; joining first would wait on a
    // server that is still serving.
    server_.stop();
    thread_.join();
  }

 private:
  Server& server_;
  std::thread thread_;
};

Timing time_requests(const fs::path& dir, const Workload& load) {
  httplib::Server n8n;
  n8n.set_tcp_nodelay(true);
  serve_executions(n8n, load);
  // Binding before the thread starts makes the port known at once, for the headers built below.
  const int n8n_port = n8n.bind_to_any_port("127.0.0.1");
  Running running_n8n(n8n, [&n8n] { n8n.listen_after_bind(); });

  // The backend's database lives in the benchmark's temporary directory, so its ledger starts
  // empty and drive's cleanup removes it.
  tw::Database db(dir / "backend.db");
  tw::SettingsStore settings(db);
  // Pricing starts with no exact prices and no rules.
  tw::PricingStore pricing(settings, Json{{"exact", Json::object()}, {"rules", Json::array()}});
  tw::CustomModelsStore custom_models(dir / "models.json", dir / "none.json");
  tw::ChangelogStore changelog(db);
  tw::HttpClient http;
  tw::LedgerStore ledger(db);
  tw::ScanLimits limits;
  // Both scan limits match the client's ten-minute read timeout.
  limits.budget = std::chrono::minutes(10);
  limits.hard_limit = std::chrono::minutes(10);
  tw::StatsService stats(ledger, http, limits);
  // Random sealing keys are used because nothing sealed here has to survive the run.
  tw::ConnectionStore connections(db, tw::SecretBox(tw::SealingKey::random()));
  tw::LedgerCollector collector(stats, ledger, connections, http);
  tw::WorkflowDirectory directory;
  tw::UpdateStatus update_status(tw::UpdateSettings{}, *tw::parse_semantic_version("1.1.0"));
  tw::ReportStore report_store(db);
  tw::ReportService reports(report_store, db, stats, http, pricing);
  tw::CustomDataService custom_data(db, pricing, stats, http);
  tw::ReportSettingsStore report_settings(settings, tw::SecretBox(tw::SealingKey::random()));
  tw::DeliveryLog deliveries(db);
  tw::ReportMailer mailer(nullptr);
  tw::N8nVersionMemory n8n_versions;
  tw::GuardStore guard_store(db, settings, tw::SecretBox(tw::SealingKey::random()));
  tw::GuardService guards({guard_store,
                           db,
                           connections,
                           pricing,
                           report_settings,
                           mailer,
                           {http, n8n_versions, changelog}},
                          tw::now_epoch_ms);
  tw::Services services{http,        pricing,         custom_models, changelog,    stats,
                        collector,   directory,       update_status, report_store, reports,
                        custom_data, report_settings, deliveries,    mailer,       n8n_versions,
                        connections, guards};
  tw::BackendServer backend(tw::api_router(services), "");
  // Port 0 lets the system pick a free port, which the client below connects to.
  const int port = backend.bind(0);
  Running running_backend(backend, [&backend] { backend.run(); });
  while (!n8n.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  httplib::Client client("127.0.0.1", port);
  // A long read timeout, so the first scan over the whole workload is not cut off by the client.
  client.set_read_timeout(std::chrono::minutes(10));
  const httplib::Headers headers = {{"x-n8n-url", "http://127.0.0.1:" + std::to_string(n8n_port)},
                                    {"x-n8n-api-key", "bench"}};
  // Maps every LLM node to the lmChatOpenAi provider key with the model listed in kLlmNodes.
  Json node_map = Json::object();
  for (const auto& node : kLlmNodes)
    node_map[node.name] = {{"providerKey", "lmChatOpenAi"}, {"model", node.model}};
  const std::string body = Json{{"nodeMap", node_map}}.dump();
  // Times one POST for the workflow's statistics. A transport error or a non-200 status throws,
  // carrying the response body or the error text.
  auto post = [&](const char* query) {
    const auto start = Clock::now();
    auto res = client.Post((std::string("/api/stats/") + kWorkflowId + query).c_str(), headers,
                           body, "application/json");
    if (!res || res->status != 200) {
      throw std::runtime_error("stats request failed: " +
                               (res ? res->body : httplib::to_string(res.error())));
    }
    return seconds_since(start);
  };

  Timing timing;
  // The first fresh request scans every generated execution into the empty ledger.
  timing.first_scan_s = post("?range=180d&fresh=1");
  std::vector<double> repeated;
  // 21 samples, an odd count, so index 10 of the sorted list is the exact median.
  for (int i = 0; i < 21; ++i) repeated.push_back(post("?range=180d&fresh=1") * 1000);
  std::sort(repeated.begin(), repeated.end());
  timing.median_ms = repeated[repeated.size() / 2];
  timing.max_ms = repeated.back();
  // Measured once, without fresh=1.
  timing.cached_ms = post("?range=180d") * 1000;
  return timing;
}

int drive(int64_t count) {
  // The pid in the name keeps concurrent runs apart. Cleanup's destructor removes the directory on
  // every return and during unwinding from an exception thrown inside drive.
  const fs::path dir = fs::temp_directory_path() / ("tw-ingest-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};

  std::printf("ingest_bench: %lld generated executions, 3 LLM nodes each, pages of %d\n",
              static_cast<long long>(count), kPageSize);
  const Workload load = generate(dir, count);
  std::printf("  workload %.1f MB (%.1f KB per execution)\n", load.bytes / 1e6,
              load.bytes / 1e3 / static_cast<double>(count));

  // Rounds up: 5000 executions give 200 pages, and 60 give 3.
  const int all_pages = static_cast<int>((count + kPageSize - 1) / kPageSize);
  // At least one page. For 200 pages this is 40 pages, or 1000 executions.
  const int fifth = std::max(1, all_pages / 5);
  const std::string node_script = std::string(TW_SOURCE_DIR) + "/bench/ingest_node.mjs";
  // Paths are single-quoted for the shell, so they must not contain a single quote.
  auto cpp = [&](int pages) {
    return run_child("'" + self_path() + "' --ingest '" + dir.string() + "' " +
                     std::to_string(pages));
  };
  auto node = [&](int pages) {
    return run_child("node '" + node_script + "' '" + dir.string() + "' " + std::to_string(pages));
  };
  // Children run one after another, each in its own process, so each reported peak covers only
  // that run.
  const Run cpp_fifth = cpp(fifth), cpp_all = cpp(all_pages);
  const Run node_fifth = node(fifth), node_all = node(all_pages);
  std::printf(
      "ingest (C++: simdjson and ledger writes; Node: JSON.parse and the same aggregation)\n");
  print_run("C++", cpp_fifth);
  print_run("C++", cpp_all);
  print_run("Node", node_fifth);
  print_run("Node", node_all);

  const double speedup = cpp_all.mb_per_s() / node_all.mb_per_s();
  // Compares peak memory on the full workload with peak memory on the first fifth.
  const double growth = cpp_all.peak_mb / cpp_fifth.peak_mb;
  const Timing timing = time_requests(dir, load);
  std::printf(
      "  C++ is %.1fx Node (target >= %.0fx); C++ peak memory %.1f MB for %lld executions, "
      "%.1f MB for %lld\n",
      speedup, kSpeedTarget, cpp_fifth.peak_mb, static_cast<long long>(cpp_fifth.executions),
      cpp_all.peak_mb, static_cast<long long>(cpp_all.executions));
  std::printf("statistics request through the backend\n");
  std::printf("  first scan of %lld executions: %.2f s\n", static_cast<long long>(count),
              timing.first_scan_s);
  std::printf("  repeated, nothing new (fresh=1): median %.2f ms, max %.2f ms (target < %.0f ms)\n",
              timing.median_ms, timing.max_ms, kRepeatTargetMs);
  std::printf("  repeated, from the cache: %.2f ms\n", timing.cached_ms);

  bool ok = true;
  // Both implementations read the same files, so any token difference between them fails the run.
  if (cpp_all.tokens != node_all.tokens) {
    std::printf("  MISMATCH: C++ counted %lld tokens, Node %lld\n",
                static_cast<long long>(cpp_all.tokens), static_cast<long long>(node_all.tokens));
    ok = false;
  }
  if (speedup < kSpeedTarget) ok = false;
  // Flat: five times the executions may not cost more than a quarter more memory.
  if (growth > 1.25) ok = false;
  // Only the median is judged; the maximum is reported but not checked.
  if (timing.median_ms >= kRepeatTargetMs) ok = false;
  std::printf("%s\n", ok ? "all targets met" : "TARGETS MISSED");
  return ok ? 0 : 1;
}

}  // namespace

// --ingest and --generate are recognised only with exactly two further arguments. Anything else is
// treated as an execution count, so a malformed call ends in an exception caught below, printed to
// stderr, with exit status 1.
int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--ingest") return ingest(argv[2], std::stoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--generate") {
      // --generate writes into an existing directory and discards the returned workload.
      generate(argv[2], std::stoll(argv[3]));
      return 0;
    }
    return drive(argc > 1 ? std::stoll(argv[1]) : 5000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ingest_bench: %s\n", e.what());
    return 1;
  }
}
