#pragma once
// The header lines of a message sent over SMTP, written so that any outside text
// stays inside its own header: UTF-8 as RFC 2047 encoded words, no line breaks.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/mail_address.h"

namespace tw {

// Plain printable ASCII as it is; anything else as "=?UTF-8?B?…?=" words.
std::string encode_header_text(std::string_view text);

// "Name" <email>, or the bare address when there is no name.
std::string address_header(const MailAddress& address);

struct MailHeaderFields {
  MailAddress from;
  MailAddress to;
  std::string subject;
  std::chrono::system_clock::time_point date;
};

// From, To, Subject, Date and a fresh Message-ID in the sender's domain.
std::vector<std::string> mail_header_lines(const MailHeaderFields& fields);

}  // namespace tw
