#include "server/mail/mail_address.h"

#include <algorithm>

namespace tw {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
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
  std::string_view name = trimmed(whole.substr(0, open));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  return {std::string(name), std::string(trimmed(whole.substr(open + 1, whole.size() - open - 2)))};
}

}  // namespace tw
