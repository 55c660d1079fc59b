// The report schedule run against an n8n stand-in and a real database, with a
// transport that keeps what it is given: one mail per slot across restarts, a
// missed slot sent late, failures recorded and tried again; and the budget
// check the collector's rounds run: one alert a month across restarts, in
// total and for each custom-data value over its cap, within a round of the
// crossing, for a month that just ended, and no request to n8n beyond the
// round's own listing.

#include "server/delivery/report_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ledger_fake_n8n.h"
#include "server/delivery/budget_check.h"
#include "server/delivery/settings_update.h"
#include "support/switched_lease.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

int64_t at(const char* iso) { return *parse_iso8601_ms(iso); }

struct Outbox {
  std::vector<MailMessage> sent;
  std::string refusal;  // non-empty: the server refuses with this
};

class KeepingTransport : public MailTransport {
 public:
  explicit KeepingTransport(Outbox& outbox) : outbox_(outbox) {}
  MailResult send(const MailMessage& message) override {
    outbox_.sent.push_back(message);
    return {outbox_.refusal.empty(), outbox_.refusal};
  }

 private:
  Outbox& outbox_;
};

class ReportSchedulerTest : public ::testing::Test {
 protected:
  ReportSchedulerTest() {
    n8n.add_workflow("wf1", "Ticket Summarizer", true);
    // $3.50 at gpt-4o's $2.50 / $10 per million, on 31 March in Singapore.
    n8n.put(
        test::summarizer_run(1, "wf1", at("2026-03-31T02:00:00.000Z"), "gpt-4o", 1000000, 100000));
  }

  void configure(const Json& body, const char* set_at = "2026-03-01T00:00:00.000Z") {
    Json full = {{"enabled", true},
                 {"frequency", "daily"},
                 {"time", "08:00"},
                 {"timezone", "Asia/Singapore"},
                 {"recipient", "owner@example.com"},
                 {"n8nUrl", n8n.url()},
                 {"n8nApiKey", test::FakeN8n::kKey},
                 {"lang", "en"},
                 {"email", {{"provider", "resend"}, {"from", "reports@example.com"}}}};
    full.update(body);
    settings.update([&](ReportSettings s) { return updated_settings(s, full, at(set_at)); }, "");
  }

  // One start of the service at `now`: a fresh scheduler looks once, then the
  // first collector round checks the budgets with a fresh check.
  void look_at(const char* now) {
    const auto clock = [now] { return at(now); };
    ReportScheduler scheduler({settings, log, reports, collector, mailer, lease}, clock);
    scheduler.run_once();
    BudgetCheck({settings, log, mailer, summarize}, clock).run(known);
  }
  // A collector round that ends at `now`, then the budget check it calls.
  void round_at(const char* now) {
    clock_ms = at(now);
    budget.run(known);
  }

  test::ExecutionsN8n n8n;
  test::TempDir dir;
  Database db{dir.path() / "tokenwarden.db"};
  SettingsStore settings_store{db};
  PricingStore pricing{
      settings_store,
      {{"exact", {{"gpt-4o", {{"in", 2.5}, {"out", 10}}}}}, {"rules", Json::array()}}};
  HttpClient http;
  LedgerStore ledger{db};
  StatsService stats{ledger, http};
  ConnectionStore connections{db, SecretBox(SealingKey::random())};
  test::SwitchedLease lease;
  LedgerCollector collector{stats, ledger, connections, http, lease};
  ReportStore report_store{db};
  ReportService reports{report_store, db, stats, http, pricing};
  ReportSettingsStore settings{settings_store, SecretBox(SealingKey::random())};
  DeliveryLog log{db};
  Outbox outbox;
  ReportMailer mailer{[this](const MailSettings& mail) -> std::unique_ptr<MailTransport> {
    EXPECT_EQ(mail.provider, "resend");
    return std::make_unique<KeepingTransport>(outbox);
  }};
  // The runs are months before the collector's window, so the summary brings
  // the ledger up to date as the round would have.
  BudgetSummary summarize = [this](const N8nConnection& connection, const ReportPeriod& period,
                                   const std::string& group_by,
                                   const std::optional<WorkflowOutlines>&) {
    return reports.summarize(connection, period, group_by);
  };
  KnownWorkflows known = [this](const N8nConnection& connection) {
    return collector.known_workflows(connection);
  };
  int64_t clock_ms = 0;
  BudgetCheck budget{{settings, log, mailer, summarize}, [this] { return clock_ms; }};
};

TEST_F(ReportSchedulerTest, SendsEachSlotOnceAcrossRestarts) {
  configure(Json::object());
  look_at("2026-04-01T00:00:20.000Z");  // 08:00:20 in Singapore
  ASSERT_EQ(outbox.sent.size(), 1u);
  EXPECT_EQ(outbox.sent[0].to, "owner@example.com");
  EXPECT_NE(outbox.sent[0].subject.find("Daily report 2026-03-31"), std::string::npos)
      << outbox.sent[0].subject;
  const Json list = report_store.list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["source"], "scheduled");
  EXPECT_EQ(list[0]["periodType"], "daily");
  EXPECT_EQ(list[0]["totals"]["runs"], 1) << "the ledger was collected first";
  const auto last = log.last_sent();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, "sent");
  EXPECT_EQ(last->at_ms, at("2026-04-01T00:00:20.000Z"));

  look_at("2026-04-01T00:00:50.000Z");
  look_at("2026-04-01T09:00:00.000Z");  // a restart later that day
  EXPECT_EQ(outbox.sent.size(), 1u);
  look_at("2026-04-02T00:00:30.000Z");
  ASSERT_EQ(outbox.sent.size(), 2u);
  EXPECT_NE(outbox.sent[1].subject.find("2026-04-01"), std::string::npos);
}

// Another service on the database holds the lease: its scheduler sends the
// slot; this one's ticks look at nothing until it takes the lease.
TEST_F(ReportSchedulerTest, TicksWaitForTheLease) {
  configure(Json::object());
  const auto clock = [] { return at("2026-04-01T00:00:20.000Z"); };
  const auto run_ticks_until = [&](const std::function<bool()>& done) {
    ReportScheduler scheduler({settings, log, reports, collector, mailer, lease}, clock);
    scheduler.start(std::chrono::milliseconds(5));
    return test::soon(done);
  };
  lease.granted = false;
  ASSERT_TRUE(run_ticks_until([&] { return lease.asked >= 3; }));
  EXPECT_TRUE(outbox.sent.empty());
  EXPECT_FALSE(log.last_sent());

  lease.granted = true;
  ASSERT_TRUE(run_ticks_until([&] { return log.last_sent().has_value(); }));
  EXPECT_EQ(outbox.sent.size(), 1u);
}

TEST_F(ReportSchedulerTest, ASlotMissedWhileClosedIsSentLateAtTheNextStart) {
  configure(Json::object());
  look_at("2026-04-01T06:00:00.000Z");
  ASSERT_EQ(outbox.sent.size(), 1u);
  EXPECT_EQ(log.last_sent()->status, "sent late");
}

TEST_F(ReportSchedulerTest, FailuresAreRecordedAndTriedAgainAfterAWait) {
  configure(Json::object());
  outbox.refusal = "550 5.1.1 mailbox unavailable";
  look_at("2026-04-01T00:00:20.000Z");
  EXPECT_EQ(log.last_sent()->status, "failed");
  EXPECT_EQ(log.last_sent()->error, "550 5.1.1 mailbox unavailable");
  look_at("2026-04-01T00:10:00.000Z");
  EXPECT_EQ(outbox.sent.size(), 1u) << "not within the wait";
  outbox.refusal.clear();
  look_at("2026-04-01T00:31:00.000Z");
  EXPECT_EQ(outbox.sent.size(), 2u);
  EXPECT_EQ(log.last_sent()->status, "sent late");
  EXPECT_EQ(log.last_sent()->error, "");
}

TEST_F(ReportSchedulerTest, NothingIsSentWhileOffAndAMissingConnectionIsSaid) {
  configure({{"enabled", false}});
  look_at("2026-04-01T00:00:20.000Z");
  EXPECT_TRUE(outbox.sent.empty());
  EXPECT_FALSE(log.last_sent());

  configure({{"enabled", true}, {"n8nUrl", ""}});
  settings.update(
      [](ReportSettings s) {
        s.n8n_api_key.clear();
        return s;
      },
      "");
  look_at("2026-04-01T00:00:20.000Z");
  EXPECT_TRUE(outbox.sent.empty());
  EXPECT_EQ(log.last_sent()->status, "failed");
  EXPECT_NE(log.last_sent()->error.find("No n8n connection"), std::string::npos);
}

TEST_F(ReportSchedulerTest, TheBudgetAlertGoesOnceAMonth) {
  // A monthly schedule whose slots all fell before it was set: only the alert is due.
  configure({{"frequency", "monthly"}, {"dayOfMonth", 28}, {"budgetMonthly", 3}},
            "2026-03-30T00:00:00.000Z");
  look_at("2026-03-31T05:00:00.000Z");
  ASSERT_EQ(outbox.sent.size(), 1u);
  EXPECT_NE(outbox.sent[0].subject.find("budget alert: $3.50 spent in 2026-03 (budget $3.00)"),
            std::string::npos)
      << outbox.sent[0].subject;
  look_at("2026-03-31T07:00:00.000Z");
  look_at("2026-03-31T09:00:00.000Z");
  EXPECT_EQ(outbox.sent.size(), 1u);
  EXPECT_FALSE(log.last_sent()) << "alerts are not the schedule's reports";
}

TEST_F(ReportSchedulerTest, AValueOverItsCapIsAlertedOnceAMonth) {
  const auto tagged = [this](int64_t id, const char* started, const char* customer, int prompt,
                             int completion) {
    auto run = test::summarizer_run(id, "wf1", at(started), "gpt-4o", prompt, completion);
    run["customData"] = {{"customer", customer}, {"region", "eu"}};
    n8n.put(run);
  };
  tagged(2, "2026-03-31T03:00:00.000Z", "acme & co", 1000000, 100000);  // $3.50
  tagged(3, "2026-03-31T03:10:00.000Z", "globex", 100000, 10000);       // $0.35
  // The untagged $3.50 of the fixture counts for no value.
  configure({{"frequency", "monthly"},
             {"dayOfMonth", 28},
             {"budgetKey", "customer"},
             {"budgetByValue", {{"acme & co", 3}, {"globex", 1}, {"initech", 0.01}}}},
            "2026-03-30T00:00:00.000Z");

  look_at("2026-03-31T05:00:00.000Z");
  ASSERT_EQ(outbox.sent.size(), 1u);
  EXPECT_EQ(outbox.sent[0].subject,
            "Tokenwarden budget alert: customer = acme & co spent $3.50 in 2026-03 (cap $3.00)");
  EXPECT_NE(outbox.sent[0].html.find("customer = acme &amp; co in 2026-03"), std::string::npos)
      << outbox.sent[0].html;
  EXPECT_EQ(outbox.sent[0].to, "owner@example.com");

  look_at("2026-03-31T07:00:00.000Z");  // a restart, the same month
  EXPECT_EQ(outbox.sent.size(), 1u);

  tagged(4, "2026-04-02T02:00:00.000Z", "acme & co", 1000000, 100000);
  configure({{"frequency", "monthly"}, {"dayOfMonth", 28}, {"lang", "zh"}},
            "2026-03-30T00:00:00.000Z");
  look_at("2026-04-02T05:00:00.000Z");
  ASSERT_EQ(outbox.sent.size(), 2u);
  EXPECT_EQ(outbox.sent[1].subject,
            "Tokenwarden 预算提醒：customer = acme & co 在 2026-04 已花费 $3.50（上限 $3.00）");
  EXPECT_FALSE(log.last_sent()) << "alerts are not the schedule's reports";
}

TEST_F(ReportSchedulerTest, AnOverrunInTheLastHourOfAMonthIsAlertedAfterItEnds) {
  const auto tagged = [this](int64_t id, const char* started, int prompt, int completion) {
    auto run = test::summarizer_run(id, "wf1", at(started), "gpt-4o", prompt, completion);
    run["customData"] = {{"customer", "acme"}};
    n8n.put(run);
  };
  // $3.50 untagged on 31 March (the fixture), under the $5 budget; acme's cap is $1.
  configure({{"frequency", "monthly"},
             {"dayOfMonth", 28},
             {"budgetMonthly", 5},
             {"budgetKey", "customer"},
             {"budgetByValue", {{"acme", 1}}}},
            "2026-03-30T00:00:00.000Z");
  round_at("2026-03-31T15:00:00.000Z");  // 23:00 in Singapore
  EXPECT_TRUE(outbox.sent.empty());
  // 23:30 on the last day: $3.50 more, all acme's.
  tagged(2, "2026-03-31T15:30:00.000Z", 1000000, 100000);
  round_at("2026-03-31T16:01:00.000Z");  // 00:01 on 1 April
  ASSERT_EQ(outbox.sent.size(), 2u);
  EXPECT_NE(outbox.sent[0].subject.find("budget alert: $7.00 spent in 2026-03 (budget $5.00)"),
            std::string::npos)
      << outbox.sent[0].subject;
  EXPECT_EQ(outbox.sent[1].subject,
            "Tokenwarden budget alert: customer = acme spent $3.50 in 2026-03 (cap $1.00)");

  round_at("2026-03-31T16:02:00.000Z");
  round_at("2026-04-01T02:00:00.000Z");
  look_at("2026-04-01T03:00:00.000Z");  // a restart the same day
  EXPECT_EQ(outbox.sent.size(), 2u) << "one mail per month and value";
}

TEST_F(ReportSchedulerTest, ACrossingIsAlertedWithinOneRound) {
  configure({{"frequency", "monthly"}, {"dayOfMonth", 28}, {"budgetMonthly", 4}},
            "2026-03-30T00:00:00.000Z");
  round_at("2026-03-31T05:00:00.000Z");
  EXPECT_TRUE(outbox.sent.empty()) << "$3.50 of $4";
  n8n.put(test::summarizer_run(2, "wf1", at("2026-03-31T05:00:30.000Z"), "gpt-4o", 200000, 20000));
  round_at("2026-03-31T05:01:00.000Z");
  ASSERT_EQ(outbox.sent.size(), 1u);
  EXPECT_NE(outbox.sent[0].subject.find("$4.20 spent in 2026-03 (budget $4.00)"), std::string::npos)
      << outbox.sent[0].subject;
}

TEST_F(ReportSchedulerTest, AMonthLongEndedIsNotCheckedAgain) {
  // A budget set in April finds March over it: March is no longer "just ended".
  configure({{"frequency", "monthly"}, {"dayOfMonth", 28}, {"budgetMonthly", 3}},
            "2026-04-05T00:00:00.000Z");
  round_at("2026-04-05T01:00:00.000Z");
  EXPECT_TRUE(outbox.sent.empty());
}

TEST_F(ReportSchedulerTest, AQuietRoundChecksTheBudgetFromTheLedgerWithItsOneListing) {
  const int64_t now = now_epoch_ms();
  constexpr int64_t kHour = 3600 * 1000;
  n8n.put(test::summarizer_run(2, "wf1", now - 2 * kHour, "gpt-4o", 1000000, 100000));  // $3.50
  configure({{"frequency", "monthly"}, {"dayOfMonth", 28}, {"budgetMonthly", 3}},
            format_iso8601_ms(now).c_str());
  // The scheduler has the collector follow the budget's connection.
  ReportScheduler({settings, log, reports, collector, mailer, lease}, now_epoch_ms).run_once();
  collector.collect();
  const N8nConnection connection{n8n.url(), test::FakeN8n::kKey};
  ASSERT_TRUE(collector.known_workflows(connection));
  EXPECT_EQ(collector.known_workflows(connection)->at("wf1").name, "Ticket Summarizer");

  BudgetCheck after_rounds(
      {settings, log, mailer,
       [this](const N8nConnection& c, const ReportPeriod& period, const std::string& group_by,
              const std::optional<WorkflowOutlines>& workflows) {
         return reports.summarize_ledger(c, period, group_by, workflows);
       }},
      now_epoch_ms);
  n8n.clear_requests();
  collector.collect();
  after_rounds.run(known);
  const auto requests = n8n.requests();
  ASSERT_EQ(requests.size(), 1u) << "the round's listing only";
  EXPECT_EQ(requests[0].rfind("GET /api/v1/executions?", 0), 0u) << requests[0];
  ASSERT_EQ(outbox.sent.size(), 1u) << "read from the ledger the rounds filled";
  EXPECT_NE(outbox.sent[0].subject.find("$3.50 spent in"), std::string::npos)
      << outbox.sent[0].subject;

  // Not followed by the collector: n8n lists the workflows for the check.
  configure(
      {{"budgetKey", "customer"}, {"budgetByValue", {{"acme", 1}}}, {"n8nApiKey", "another key"}},
      format_iso8601_ms(now).c_str());
  n8n.clear_requests();
  after_rounds.run(known);
  const auto unknown = n8n.requests();
  EXPECT_TRUE(std::any_of(unknown.begin(), unknown.end(), [](const std::string& r) {
    return r.rfind("GET /api/v1/workflows", 0) == 0;
  })) << "the workflows of a connection the collector does not list";
}

}  // namespace
}  // namespace tw
