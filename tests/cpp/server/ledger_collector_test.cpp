// The collector's rounds against an n8n stand-in: every workflow of a stored
// connection is collected without a visit, a round with nothing new is one
// listing, and each round is recorded on the connection.

#include "server/ledger/ledger_collector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ledger_fake_n8n.h"
#include "support/switched_lease.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

// Tests LedgerCollector, which reads the executions of every stored connection from n8n into the
// ledger. CollectorParts builds the collector's dependencies on a temporary database. The fixture
// starts rounds by calling collect() directly. The rounds tests instead wait on the collector's
// own timer with a short interval. The server records each request, so the cost of a round can be
// counted. A lease decides whether rounds run at all. kHour is one hour in milliseconds.
constexpr int64_t kHour = 3600 * 1000;

// The backend's parts the collector works with, its rounds `interval` apart.
struct CollectorParts {
  // The initializer list order does not matter: members are built in declaration order, and lease
  // and collector come after everything collector refers to.
  explicit CollectorParts(std::chrono::milliseconds interval, bool leased = true)
      : lease(leased), collector(stats, ledger, connections, http, lease, interval) {}

  test::TempDir dir;
  // Each CollectorParts gets its own database file in its own temporary directory.
  Database db{dir.path() / "tokenwarden.db"};
  LedgerStore ledger{db};
  HttpClient http;
  StatsService stats{ledger, http};
  ConnectionStore connections{db, SecretBox(SealingKey::random())};
  test::SwitchedLease lease;
  LedgerCollector collector;
};

// Rounds only when a test asks for one.
class LedgerCollectorTest : public ::testing::Test {
 protected:
  void run(const std::string& workflow_id, int64_t id, int64_t hours_ago) {
    // One execution of the given workflow, `hours_ago` hours before the fixture's now.
    n8n.put(test::summarizer_run(id, workflow_id, now - hours_ago * kHour, "gpt-4o", 100, 10));
  }
  int64_t runs_of(const std::string& workflow_id) {
    // A window from 0 covers every run the ledger holds for the workflow.
    return ledger.window_facts({n8n.url(), workflow_id}, 0).runs;
  }
  std::vector<std::string> requests_of_a_round() {
    // The log is cleared first, so only this round's requests are returned.
    n8n.clear_requests();
    collector.collect();
    return n8n.requests();
  }

  const int64_t now = now_epoch_ms();
  test::ExecutionsN8n n8n;
  // A one-hour interval: a listing more than an hour old no longer counts as current.
  CollectorParts parts{std::chrono::hours(1)};
  LedgerStore& ledger = parts.ledger;
  ConnectionStore& connections = parts.connections;
  LedgerCollector& collector = parts.collector;
};

TEST_F(LedgerCollectorTest, EveryWorkflowIsCollectedAndANothingNewRoundIsOneListing) {
  n8n.add_workflow("wf1", "Visited", true);
  n8n.add_workflow("wf2", "Never visited", true);
  n8n.add_workflow("idle", "Inactive, no runs", false);
  run("wf1", 1, 30);
  run("wf2", 2, 20);
  run("wf2", 3, 10);
  const int64_t id = connections.add("Production", {n8n.url(), test::FakeN8n::kKey}).id;

  // The first round lists the workflows and reads every run, leaving none unread. The idle
  // workflow has no runs but still gets a listing time.
  collector.collect();
  EXPECT_EQ(runs_of("wf1"), 1);
  EXPECT_EQ(runs_of("wf2"), 2);
  EXPECT_EQ(ledger.window_facts({n8n.url(), "wf2"}, 0).unread, 0);
  EXPECT_TRUE(ledger.listing({n8n.url(), "idle"}).listed_at_ms);
  const StoredConnection stored = *connections.find(id);
  // The highest execution id put so far.
  EXPECT_EQ(stored.newest_seen, 3);
  EXPECT_GE(*stored.collected_at, now);
  EXPECT_EQ(stored.error, "");

  const auto quiet = requests_of_a_round();
  ASSERT_EQ(quiet.size(), 1u);
  // rfind at position 0 tests that the single request starts with the executions listing.
  EXPECT_EQ(quiet[0].rfind("GET /api/v1/executions?", 0), 0u) << quiet[0];
  EXPECT_EQ(requests_of_a_round().size(), 1u);

  run("wf2", 4, 1);
  // A new run of a known workflow makes the round fetch more than the listing.
  EXPECT_GT(requests_of_a_round().size(), 1u) << "wf2 ran: it is scanned";
  EXPECT_EQ(runs_of("wf2"), 3);
  EXPECT_EQ(requests_of_a_round().size(), 1u);

  n8n.add_workflow("new", "Made since", true);
  run("new", 5, 0);
  collector.collect();
  // A run from a workflow the collector has not listed makes it list the workflows again, so the
  // run is recorded.
  EXPECT_EQ(runs_of("new"), 1) << "a run of an unknown workflow lists the workflows again";
}

TEST_F(LedgerCollectorTest, ARefusedConnectionIsRecordedAndOthersGoOn) {
  n8n.add_workflow("wf1", "Visited", true);
  run("wf1", 1, 5);
  const int64_t good = connections.add("Good", {n8n.url(), test::FakeN8n::kKey}).id;
  // The same URL with a bad key: the server refuses it, and its failure must not stop the good
  // connection.
  const int64_t bad = connections.add("Revoked", {n8n.url(), "revoked key"}).id;
  collector.collect();
  EXPECT_EQ(runs_of("wf1"), 1);
  EXPECT_EQ(connections.find(good)->error, "");
  EXPECT_FALSE(connections.find(bad)->collected_at);
  EXPECT_NE(connections.find(bad)->error, "");

  // Visits are answered from the ledger for the connection collected only.
  EXPECT_TRUE(collector.current_as_of({n8n.url(), test::FakeN8n::kKey}, "wf1", now_epoch_ms()));
  EXPECT_FALSE(collector.current_as_of({n8n.url(), "revoked key"}, "wf1", now_epoch_ms()));
  // With a one-hour interval, asking three hours later finds the listing out of date.
  EXPECT_FALSE(
      collector.current_as_of({n8n.url(), test::FakeN8n::kKey}, "wf1", now_epoch_ms() + 3 * kHour))
      << "a listing older than the interval";
  // And answers over every workflow of it at once.
  const auto whole = collector.current({n8n.url(), test::FakeN8n::kKey}, now_epoch_ms());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->workflows, std::set<std::string>{"wf1"});
  EXPECT_GE(whole->listed_at_ms, now);
  EXPECT_FALSE(collector.current({n8n.url(), "revoked key"}, now_epoch_ms()));
  EXPECT_FALSE(collector.current({n8n.url(), test::FakeN8n::kKey}, now_epoch_ms() + 3 * kHour));

  // Once its connection is removed, the workflow no longer counts as current.
  connections.remove(good);
  collector.collect();
  EXPECT_FALSE(collector.current_as_of({n8n.url(), test::FakeN8n::kKey}, "wf1", now_epoch_ms()));
}

TEST(LedgerCollectorRoundsTest, HooksRunAfterEveryRoundEvenWhenOneThrows) {
  // A 20 ms interval, so the collector's own thread runs rounds without collect() being called.
  CollectorParts parts(std::chrono::milliseconds(20));
  std::atomic<int> calls = 0;
  std::atomic<bool> on_other_thread = true;
  const auto test_thread = std::this_thread::get_id();
  parts.collector.after_each_round([&](const KnownWorkflows&) {
    // Stays true only if every call ran off the test thread.
    on_other_thread = on_other_thread && std::this_thread::get_id() != test_thread;
    ++calls;
    // Throwing on every call checks that a failing hook neither stops later rounds nor escapes the
    // thread.
    throw std::runtime_error("a failing budget check");
  });
  // Waits at most 500 × 10 ms, five seconds, for three rounds.
  for (int i = 0; i < 500 && calls < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(calls, 3);
  EXPECT_TRUE(on_other_thread);
}

// Another service on the database holds the lease: this one reads nothing
// and alerts nothing until it takes it.
TEST(LedgerCollectorRoundsTest, RoundsAndTheirHooksWaitForTheLease) {
  // Built without the lease: the collector keeps asking for it and runs nothing.
  CollectorParts parts(std::chrono::milliseconds(5), false);
  std::atomic<int> calls = 0;
  parts.collector.after_each_round([&](const KnownWorkflows&) { ++calls; });
  // Three requests for the lease show the collector has tried several rounds, yet none may have
  // run.
  ASSERT_TRUE(test::soon([&] { return parts.lease.asked >= 3; }));
  EXPECT_EQ(parts.collector.rounds().done, 0);
  EXPECT_EQ(calls, 0);

  // Granting the lease lets the next round run and call the hook.
  parts.lease.granted = true;
  ASSERT_TRUE(test::soon([&] { return calls >= 1; }));
  EXPECT_GE(parts.collector.rounds().done, 1);
}

}  // namespace
}  // namespace tw
