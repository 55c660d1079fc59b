#pragma once
// What a failed n8n call means to a caller that reacts to it rather than
// passing it on: a refused key, a refused parameter, a reply too large to send.

#include "server/errors/domain_error.h"

namespace tw {

// n8n refused the API key (its 401 or 403).
bool refused_key(const DomainError& e);
// n8n refused what was asked, such as a parameter or a cursor, the key aside.
bool refused_request(const DomainError& e);
// A reply too large to have: n8n's own 413, or one that ran past the size cap.
// A proxy's 5xx while n8n restarts is not one: it passes.
bool reply_too_large(const DomainError& e);

}  // namespace tw
