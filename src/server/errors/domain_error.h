#pragma once
// A failure of the service's own work, said as what went wrong and never as an
// HTTP status: the router alone turns a kind into one. `error` is the short
// machine-readable code the page sees, e.g. "bad_request".

#include <stdexcept>
#include <string>

namespace tw {

enum class ErrorKind {
  kInvalidInput,    // what the caller sent cannot be used
  kNotFound,        // what the caller named does not exist
  kConflict,        // it changed, or cannot be done as it stands now
  kN8nRefused,      // n8n refused the request; its own status travels along
  kN8nUnreachable,  // no answer from n8n at all
  kN8nBadReply,     // n8n answered, but not as n8n does
  kN8nFailed,       // n8n answered with a failure of its own
  kReplyTooLarge,   // n8n could not send a reply this large, or it ran past the cap
  kMailFailed,      // the mail was not sent
  kUnavailable,     // the service cannot work now: what it stands on does not answer
  kInternal,        // the service failed at its own work
};

struct DomainError : std::runtime_error {
  ErrorKind kind;
  std::string error;
  int n8n_status = 0;  // for kN8nRefused: the status n8n answered with

  DomainError(ErrorKind error_kind, std::string code, const std::string& message)
      : std::runtime_error(message), kind(error_kind), error(std::move(code)) {}
};

inline DomainError invalid_input(const std::string& message) {
  return DomainError(ErrorKind::kInvalidInput, "bad_request", message);
}

inline DomainError not_found(const std::string& message) {
  return DomainError(ErrorKind::kNotFound, "not_found", message);
}

// n8n's refusal with its status and message, as "n8n_<status>".
inline DomainError n8n_refused(int status, const std::string& message) {
  DomainError refused(ErrorKind::kN8nRefused, "n8n_" + std::to_string(status), message);
  refused.n8n_status = status;
  return refused;
}

}  // namespace tw
