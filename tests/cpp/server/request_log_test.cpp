/*
 * Checks that request_log_line writes one line per request, escaping control bytes and the
 * backslash as \xNN while passing UTF-8 through.
 */
#include "server/http/request_log.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(RequestLog, ControlBytesCannotForgeALine) {
  struct Case {
    const char* path;
    const char* logged;
  };
  const Case cases[] = {
      {"/api/pricing", "GET /api/pricing 200\n"},
      {"/x\r\nGET /api/admin 200", "GET /x\\x0d\\x0aGET /api/admin 200 200\n"},
      {"/a\x1b[31mred", "GET /a\\x1b[31mred 200\n"},
      {"/a\\x0a", "GET /a\\x5cx0a 200\n"},
      {"/caf\xc3\xa9", "GET /caf\xc3\xa9 200\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(request_log_line("GET", c.path, 200), c.logged);
  }
}

}  // namespace
}  // namespace tw
