#include "server/activity/execution_feed.h"

namespace tw {

Feed read_feed(N8nClient& n8n, const FeedQuery& query,
               const std::function<bool(const std::vector<ExecutionHead>&)>& enough) {
  constexpr int kPage = 250;
  ExecutionQuery list;
  list.status = query.status;
  list.limit = kPage;
  simdjson::dom::parser parser;
  Feed feed;
  for (int pages = 0;; ++pages) {
    if (pages == query.max_pages) {
      feed.truncated = true;
      break;
    }
    ExecutionPage page(parser, n8n.executions_page(list));
    // n8n lists by id, which follows creation; starts can be out of that order
    // (a resumed wait, a queued run, executions imported later). A page that
    // reaches `since_ms` but still holds runs after it may be followed by more
    // of them: reading stops at the first page with none.
    bool reached_since = false;
    bool inside_since = false;
    for (simdjson::dom::element record : page.records()) {
      auto head = execution_head_of(record);
      if (!head) continue;
      if (head->started_ms && *head->started_ms < query.since_ms) {
        reached_since = true;
        continue;
      }
      inside_since = true;
      feed.executions.push_back(std::move(*head));
    }
    const bool past_since = reached_since && !inside_since;
    if (past_since || page.next_cursor().empty() || (enough && enough(feed.executions))) break;
    list.cursor = page.next_cursor();
  }
  return feed;
}

}  // namespace tw
