#pragma once
// The HTTP status the page sees for a domain error.

#include "server/errors/domain_error.h"

namespace tw {

int http_status_of(const DomainError& e);

}  // namespace tw
