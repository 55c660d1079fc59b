/*
 * Sorts a DomainError from an n8n call into cases; refused_key and refused_request split every
 * kN8nRefused error between them by status.
 */
#include "server/n8n/n8n_failure.h"

namespace tw {

bool refused_key(const DomainError& e) {
  return e.kind == ErrorKind::kN8nRefused && (e.n8n_status == 401 || e.n8n_status == 403);
}

bool refused_request(const DomainError& e) {
  return e.kind == ErrorKind::kN8nRefused && !refused_key(e);
}

bool reply_too_large(const DomainError& e) {
  return e.kind == ErrorKind::kReplyTooLarge ||
         (e.kind == ErrorKind::kN8nRefused && e.n8n_status == 413);
}

}  // namespace tw
