#pragma once
// Judges the bytes received on a connection before httplib parses them: is a whole
// request there yet, or is it one to refuse? httplib 0.11 caps neither the number
// of headers nor a chunked body, and reads a body without a length to the end of
// the connection; here the head has a size and header limit, a body needs a
// Content-Length within the body limit, and no Transfer-Encoding is taken.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "server/http/refusal.h"
#include "server/http/request_head.h"

namespace tw {

struct RequestLimits {
  size_t max_head_bytes = 64 * 1024;
  size_t max_headers = 100;
  size_t max_body_bytes = 16 * 1024 * 1024;
};

// The request has not all arrived yet.
struct PartialRequest {
  bool expects_continue = false;  // the client waits for "100 Continue" before its body
};

// The first `size` bytes received are one whole request.
struct WholeRequest {
  size_t size = 0;
  RequestHead head;
};

using RequestCheck = std::variant<PartialRequest, WholeRequest, Refusal>;

RequestCheck check_request_bytes(std::string_view received, const RequestLimits& limits);

// A complete HTTP reply carrying the refusal as the API's JSON error; it closes
// the connection.
std::string refusal_reply(const Refusal& refusal);

}  // namespace tw
