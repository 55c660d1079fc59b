#pragma once
// n8n's execution list without execution data, newest first, read page by page
// until a time limit or a stop condition is reached.

#include <functional>
#include <string>
#include <vector>

#include "server/n8n/execution_record.h"
#include "server/n8n/n8n_client.h"

namespace tw {

struct FeedQuery {
  std::string status;    // n8n's status filter; empty: all but the running ones
  int64_t since_ms = 0;  // stop at the first execution that started before
  int max_pages = 20;    // of 250 executions
};

struct Feed {
  std::vector<ExecutionHead> executions;  // newest first
  bool truncated = false;                 // stopped at max_pages with more to read
};

// `enough`, when given, is asked after each page whether to stop.
Feed read_feed(N8nClient& n8n, const FeedQuery& query,
               const std::function<bool(const std::vector<ExecutionHead>&)>& enough = {});

}  // namespace tw
