#pragma once
// A mailbox as people write it: "Reports <reports@example.org>" or a bare address.

#include <string>
#include <string_view>

namespace tw {

struct MailAddress {
  std::string name;  // empty when none was given
  std::string email;
};

// Line breaks as spaces, so outside text stays on its header line or SMTP command.
std::string single_line(std::string_view text);

// Surrounding blanks and the quotes around a display name are dropped and its
// backslash escapes (\" and \\) undone, so that a header writes it quoted once;
// line breaks become spaces, so an address can never add a header line or an
// SMTP command.
MailAddress parse_mail_address(std::string_view text);

}  // namespace tw
