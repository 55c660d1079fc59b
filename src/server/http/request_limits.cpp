/*
 * Classifies the bytes read so far on a connection as an incomplete request, one whole request or
 * a refusal, and renders refusals as replies. check_request_bytes checks in a fixed order: head
 * size, request line, header count, Transfer-Encoding, a repeated or non-numeric Content-Length,
 * the body limit, and last whether the body has fully arrived. refusal_reply turns any Refusal
 * into a complete JSON reply that closes the connection.
 */
#include "server/http/request_limits.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

namespace tw {
namespace {

std::optional<size_t> parse_length(std::string_view text) {
  size_t value = 0;
  // For an unsigned type from_chars takes no sign or blanks and fails on overflow, so "-1", " 5",
  // an empty value and a number beyond size_t all come back as nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Refusal head_too_large(const RequestLimits& limits) {
  return {431, "headers_too_large",
          "The request head is larger than " + std::to_string(limits.max_head_bytes) +
              " bytes or has more than " + std::to_string(limits.max_headers) + " headers."};
}

const char* reason_of(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace

RequestCheck check_request_bytes(std::string_view received, const RequestLimits& limits) {
  const auto head_size = request_head_size(received);
  if (!head_size) {
    // While the head has not ended, the bytes so far are bounded too, so a client cannot keep
    // sending a head that never ends.
    if (received.size() > limits.max_head_bytes) return head_too_large(limits);
    return PartialRequest{};
  }
  if (*head_size > limits.max_head_bytes) return head_too_large(limits);
  auto head = parse_request_head(received.substr(0, *head_size));
  if (!head) return Refusal{400, "bad_request", "The request line is malformed."};
  if (head->headers.size() > limits.max_headers) return head_too_large(limits);
  if (head->count("Transfer-Encoding") > 0) {
    return Refusal{411, "length_required", "Send the request body with a Content-Length."};
  }
  if (head->count("Content-Length") > 1) {
    return Refusal{400, "bad_request", "The request has more than one Content-Length."};
  }
  size_t body_size = 0;
  if (const auto length = head->header("Content-Length")) {
    const auto parsed = parse_length(*length);
    if (!parsed) return Refusal{400, "bad_request", "The Content-Length is not a number."};
    if (*parsed > limits.max_body_bytes) {
      return Refusal{413, "payload_too_large", "The request body is too large."};
    }
    body_size = *parsed;
  }
  // Bytes beyond head plus body are not counted in the size; with Content-Length 10 and only 4
  // body bytes received, the request stays partial.
  if (received.size() - *head_size < body_size) {
    const auto expect = head->header("Expect");
    return PartialRequest{expect && *expect == "100-continue"};
  }
  return WholeRequest{*head_size + body_size, std::move(*head)};
}

std::string refusal_reply(const Refusal& refusal) {
  const std::string body =
      nlohmann::json{{"error", refusal.error}, {"message", refusal.message}}.dump();
  return "HTTP/1.1 " + std::to_string(refusal.status) + " " + reason_of(refusal.status) +
         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace tw
