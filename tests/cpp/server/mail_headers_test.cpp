// Mailboxes as people type them, and as the To and From headers write them again.

#include "server/mail/mail_headers.h"

#include <gtest/gtest.h>

#include "server/mail/mail_address.h"

namespace tw {
namespace {

// Each case gives what a user types, the display name parse_mail_address must recover with the
// quote and backslash escapes removed, and what address_header writes back. A named mailbox gets
// its name quoted and re-escaped, so `C:\reports` goes out as `"C:\\reports"`. A bare address
// stays bare with an empty name.
TEST(MailHeaders, DisplayNamesAreQuotedOnceWhateverTheyHold) {
  struct Case {
    const char* typed;
    const char* name;
    const char* header;
  };
  const Case cases[] = {
      {R"("Ana \"Boss\" Li" <ana@example.org>)", R"(Ana "Boss" Li)",
       R"("Ana \"Boss\" Li" <ana@example.org>)"},
      {R"("C:\\reports" <r@example.org>)", R"(C:\reports)", R"("C:\\reports" <r@example.org>)"},
      {R"(Reports <r@example.org>)", "Reports", R"("Reports" <r@example.org>)"},
      {R"("Billing, Team" <b@example.org>)", "Billing, Team", R"("Billing, Team" <b@example.org>)"},
      {"r@example.org", "", "r@example.org"},
  };
  for (const auto& c : cases) {
    const MailAddress address = parse_mail_address(c.typed);
    // Streaming the typed text names the failing case, since the loop itself gives no case index.
    EXPECT_EQ(address.name, c.name) << c.typed;
    EXPECT_EQ(address_header(address), c.header) << c.typed;
  }
}

}  // namespace
}  // namespace tw
