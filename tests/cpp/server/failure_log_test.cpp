// Background failures in the log: once a minute per connection at most, with
// how many were held back, and outside text kept on its line.

#include "server/ledger/failure_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw {
namespace {

TEST(FailureLog, OneLinePerSourceAMinuteWithWhatWasHeldBack) {
  FailureLog::Clock::time_point now{};
  std::vector<std::string> lines;
  FailureLog log(
      "ledger collector:", std::chrono::minutes(1),
      [&](const std::string& line) { lines.push_back(line); }, [&] { return now; });

  log.report("http://a:5678", "Cannot reach n8n");
  log.report("http://a:5678", "Cannot reach n8n");
  log.report("http://b:5678", "n8n answered 401\r\nforged line");
  now += std::chrono::seconds(59);
  log.report("http://a:5678", "Cannot reach n8n");
  now += std::chrono::seconds(1);
  log.report("http://a:5678", "n8n answered 500");
  log.report("http://a:5678", "n8n answered 500");

  EXPECT_EQ(lines, (std::vector<std::string>{
                       "tokenwarden-server: ledger collector: http://a:5678: Cannot reach n8n\n",
                       "tokenwarden-server: ledger collector: http://b:5678: n8n answered "
                       "401\\x0d\\x0aforged line\n",
                       "tokenwarden-server: ledger collector: http://a:5678: n8n answered 500 "
                       "(2 more since the last line)\n",
                   }));
}

}  // namespace
}  // namespace tw
