#pragma once
// Which workers answer a request. Calls that wait on n8n can take minutes; the
// page files and what the service keeps itself (prices, model lists, the change
// log, stored reports, report settings, update status, the service's own
// facts and metrics) are answered by workers of their own, so that no number of
// slow n8n calls delays them.

#include "server/http/request_head.h"

namespace tw {

enum class RequestLane { Local, Outbound };

RequestLane lane_of(const RequestHead& head);

}  // namespace tw
