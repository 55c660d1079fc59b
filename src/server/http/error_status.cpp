#include "server/http/error_status.h"

namespace tw {

int http_status_of(const DomainError& e) {
  switch (e.kind) {
    case ErrorKind::kInvalidInput:
      return 400;
    case ErrorKind::kNotFound:
      return 404;
    case ErrorKind::kConflict:
      return 409;
    case ErrorKind::kN8nRefused:
      // n8n's own 4xx reaches the page as it is, with n8n's message.
      return e.n8n_status;
    case ErrorKind::kN8nUnreachable:
    case ErrorKind::kN8nBadReply:
    case ErrorKind::kN8nFailed:
    case ErrorKind::kReplyTooLarge:
    case ErrorKind::kMailFailed:
      return 502;
    case ErrorKind::kInternal:
      return 500;
    case ErrorKind::kUnavailable:
      return 503;
  }
  return 500;
}

}  // namespace tw
