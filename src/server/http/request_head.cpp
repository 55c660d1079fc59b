/*
 * Parses a request head byte for byte, decoding nothing. request_head_size finds where the head
 * ends in the raw bytes received. parse_request_head then splits the request line into method and
 * target and collects the header lines, skipping lines by the rules httplib applies so both see
 * one set of headers. header and count look names up case-insensitively.
 */
#include "server/http/request_head.h"

#include <strings.h>

namespace tw {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "GET /path HTTP/1.1" into method and target.
bool parse_request_line(std::string_view line, RequestHead& head) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // Refuses a line without two spaces, one that starts with a space, or one with an empty target
  // such as "GET  HTTP/1.1"; the text after the second space is checked only for the "HTTP/"
  // prefix.
  if (second == std::string_view::npos || first == 0 || second == first + 1) return false;
  head.method = line.substr(0, first);
  head.target = line.substr(first + 1, second - first - 1);
  return line.substr(second + 1).starts_with("HTTP/");
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

size_t RequestHead::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& header : headers) n += same_name(header.first, name) ? 1 : 0;
  return n;
}

std::optional<size_t> request_head_size(std::string_view bytes) {
  // Lines end at LF; the head ends at the first line that is a bare CRLF.
  const size_t end = bytes.find("\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  return end + 3;
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
  RequestHead parsed;
  size_t line_end = head.find('\n');
  if (line_end == std::string_view::npos || line_end == 0 || head[line_end - 1] != '\r' ||
      !parse_request_line(head.substr(0, line_end - 1), parsed)) {
    return std::nullopt;
  }
  for (size_t start = line_end + 1; start < head.size(); start = line_end + 1) {
    line_end = head.find('\n', start);
    if (line_end == std::string_view::npos) break;
    std::string_view line = head.substr(start, line_end + 1 - start);
    if (line == kLineEnd) break;
    // httplib skips a line that ends in a bare LF.
    if (!line.ends_with(kLineEnd)) continue;
    line.remove_suffix(kLineEnd.size());
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (!value.empty()) parsed.headers.emplace_back(line.substr(0, colon), value);
  }
  return parsed;
}

}  // namespace tw
