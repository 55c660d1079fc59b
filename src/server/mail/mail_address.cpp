/*
 * Turns a written mailbox into a name and an address, with line breaks first flattened to spaces.
 */
#include "server/mail/mail_address.h"

#include <algorithm>

namespace tw {
namespace {

// Only spaces and tabs are trimmed, which is why parse_mail_address runs single_line before
// trimming.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The text inside a quoted display name, its backslash escapes undone.
std::string unquoted(std::string_view quoted) {
  std::string out;
  for (size_t i = 0; i < quoted.size(); ++i) {
    // A backslash drops out and the next character is kept as it is, so a\"b gives a"b; a lone
    // trailing backslash stays.
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    out += quoted[i];
  }
  return out;
}

}  // namespace

std::string single_line(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

MailAddress parse_mail_address(std::string_view text) {
  const std::string line = single_line(text);
  const std::string_view whole = trimmed(line);
  const auto open = whole.rfind('<');
  if (open == std::string_view::npos || whole.back() != '>') return {"", std::string(whole)};
  const std::string_view name = trimmed(whole.substr(0, open));
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  return {quoted ? unquoted(name.substr(1, name.size() - 2)) : std::string(name),
          std::string(trimmed(whole.substr(open + 1, whole.size() - open - 2)))};
}

}  // namespace tw
