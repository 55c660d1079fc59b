#pragma once
// The head of an HTTP request exactly as it arrived: request line and header
// lines, values untouched (httplib URL-decodes header values, which would turn an
// API key "abc%41" into "abcA").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_client.h"

namespace tw {

struct RequestHead {
  std::string method;
  std::string target;
  HeaderList headers;  // in order, names as sent

  // The first value of a header, by case-insensitive name.
  std::optional<std::string> header(std::string_view name) const;
  // How many headers of that name the request carries.
  size_t count(std::string_view name) const;
};

// The size of the head including its blank line, or nullopt while it has not ended.
std::optional<size_t> request_head_size(std::string_view bytes);

// nullopt when the text is not a request head. Header lines are split as httplib
// splits them (name up to ':', value without surrounding blanks; lines without a
// value are skipped), so both see the same headers.
std::optional<RequestHead> parse_request_head(std::string_view head);

}  // namespace tw
